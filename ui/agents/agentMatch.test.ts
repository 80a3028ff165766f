import { describe, expect, it } from "vitest";
import { sameAgentName } from "./agentNames.ts";
import { matchServiceAgent, needsRegistration } from "./agentMatch.ts";
import { providerForService, serviceAgentFrom, type ServiceAgent } from "./serviceAgents.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";
import { localAgent, serviceAgent } from "../test/localAgent.ts";

const local = localAgent;

const remote = serviceAgent;

describe("sameAgentName", () => {
  it.each([
    ["Code Reviewer", "codereviewer", true],
    [" code\treviewer ", "CODE REVIEWER", true],
    ["Builder", "Builder2", false],
    ["", "", false],
    ["  ", "", false],
    ["Builder", "", false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameAgentName(a, b)).toBe(same);
    expect(sameAgentName(b, a)).toBe(same);
  });
});

describe("providerForService", () => {
  it.each([
    ["claude", "claude"],
    ["openclaw", "openclaw"],
    ["google", "google"],
    ["ollama", "custom"],
    ["", "custom"],
    [undefined, "custom"],
  ])("%j is sent as %j", (local, sent) => expect(providerForService(local)).toBe(sent));
});

describe("serviceAgentFrom", () => {
  it("keeps the fields the sync reads and drops entries without an id", () => {
    expect(serviceAgentFrom({ id: "a1", name: "B", status: "active", assignments: [{ projectId: "p1" }, { other: 1 }], orgId: "o1" })).toEqual({
      id: "a1",
      name: "B",
      status: "active",
      assignments: [{ projectId: "p1" }],
      orgId: "o1",
      instructions: null,
      provider: null,
      machineName: null,
    });
    expect(serviceAgentFrom({ name: "B" })).toBeNull();
    expect(serviceAgentFrom("a1")).toBeNull();
  });
});

describe("matchServiceAgent", () => {
  it("takes the active agent with the stored id", () => {
    const listed = [remote({ id: "a0", assignments: [] }), remote({ id: "a1" })];
    expect(matchServiceAgent(local({ agentId: "a0" }), listed, null)?.id).toBe("a0");
  });

  it("matches by name again when the stored id is listed as not active", () => {
    const listed = [remote({ id: "old", status: "revoked" }), remote({ id: "new", name: "builder" })];
    expect(matchServiceAgent(local({ agentId: "old" }), listed, null)?.id).toBe("new");
  });

  it.each<[string, ServiceAgent[], string | null, string | null]>([
    ["an unknown stored id falls back to the only same-name agent", [remote({ id: "x", assignments: [] })], null, "x"],
    ["the candidate assigned to the project wins", [remote({ id: "x", assignments: [] }), remote({ id: "y" })], "o1", "y"],
    ["two unassigned candidates outside any organization: none", [remote({ id: "x", assignments: [] }), remote({ id: "y", assignments: [] })], null, null],
    ["the candidate of the project's organization", [remote({ id: "x", assignments: [], orgId: "o2" }), remote({ id: "y", assignments: [], orgId: "o1" })], "o1", "y"],
    ["a project in an organization without a candidate of it: none", [remote({ id: "x", assignments: [], orgId: "o2" })], "o1", null],
    ["inactive candidates do not count", [remote({ id: "x", assignments: [], status: "revoked" }), remote({ id: "y", assignments: [] })], null, "y"],
    ["another name does not match", [remote({ id: "x", name: "Reviewer" })], null, null],
  ])("%s", (_label, listed, orgId, expected) => {
    expect(matchServiceAgent(local({ agentId: "gone" }), listed, orgId)?.id ?? null).toBe(expected);
  });
});

describe("needsRegistration", () => {
  it.each<[string, Partial<ServiceAgent>, Partial<LocalAgentRegistration>, string, boolean]>([
    ["nothing changed", {}, {}, "studio", false],
    ["only the capability and command changed", {}, { capability: "full", customCommand: "run" }, "studio", false],
    ["instructions changed", {}, { agentInstructions: "Build more." }, "studio", true],
    ["provider changed", {}, { agentProvider: "codex" }, "studio", true],
    ["machine renamed", {}, {}, "laptop", true],
    ["not assigned to the project", { assignments: [{ projectId: "p2" }] }, {}, "studio", true],
    ["missing values compare as empty", { instructions: null, machineName: null }, { agentInstructions: "" }, "", false],
    ["an unknown local provider compares as custom", { provider: "custom" }, { agentProvider: "ollama" }, "studio", false],
  ])("%s", (_label, remoteOver, localOver, machineName, expected) => {
    expect(needsRegistration(remote(remoteOver), local(localOver), machineName)).toBe(expected);
  });
});
