import { beforeEach, describe, expect, it } from "vitest";
import { storage } from "../platform/storage.ts";
import { forgetLocalAgents, readLocalAgents, saveLocalAgents } from "./storedLocalAgents.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

const agent = (agentName: string, extra: Partial<LocalAgentRegistration> = {}): LocalAgentRegistration => ({
  projectId: "p1",
  name: "Alpha",
  projectDir: "/w",
  ablyChannelName: "tovanix:project:p1",
  agentName,
  agentInstructions: "",
  agentProvider: "claude",
  capability: "standard",
  ...extra,
});

const stored = () => storage.get("local_projects");

beforeEach(() => localStorage.clear());

describe("local agents are kept per account", () => {
  it("reads only the signed-in account's agents", async () => {
    await storage.set("local_projects", [
      { ...agent("Ann's"), accountId: "ann" },
      { ...agent("Bob's"), accountId: "bob" },
    ]);
    expect(await readLocalAgents("studio", "ann")).toEqual([agent("Ann's")]);
    expect(await readLocalAgents("studio", "bob")).toEqual([agent("Bob's")]);
    expect(await readLocalAgents("studio", "cy")).toEqual([]);
  });

  it("gives agents stored without an account to the account signed in now, once and for good", async () => {
    await storage.set("local_projects", [{ projectId: "p1", agentName: "" }, { ...agent("Bob's"), accountId: "bob" }]);
    expect(await readLocalAgents("studio", "ann")).toEqual([expect.objectContaining({ agentName: "studio", agentProvider: "claude", capability: "standard" })]);
    expect(await stored()).toEqual([
      { projectId: "p1", agentName: "", accountId: "ann" },
      { ...agent("Bob's"), accountId: "bob" },
    ]);
    expect(await readLocalAgents("studio", "cy")).toEqual([]);
    expect(await readLocalAgents("studio", "ann")).toHaveLength(1);
  });

  it("nothing stored reads as nothing", async () => {
    expect(await readLocalAgents("studio", "ann")).toBeNull();
  });

  it("saving one account's list keeps the other accounts' agents as they were", async () => {
    const bobs = { ...agent("Bob's"), accountId: "bob", currentSessionId: "s-9" };
    await storage.set("local_projects", [{ ...agent("Old"), accountId: "ann" }, bobs]);
    await saveLocalAgents([agent("New", { agentId: "a1" })], "ann");
    expect(await stored()).toEqual([{ ...agent("New", { agentId: "a1" }), accountId: "ann" }, bobs]);

    await saveLocalAgents([], "ann");
    expect(await stored()).toEqual([bobs]);
    expect(await readLocalAgents("studio", "bob")).toEqual([agent("Bob's", { currentSessionId: "s-9" })]);
  });

  it("saves quickly following lists in order", async () => {
    await Promise.all([saveLocalAgents([agent("A")], "ann"), saveLocalAgents([agent("A"), agent("B")], "ann"), saveLocalAgents([agent("B")], "ann")]);
    expect(await readLocalAgents("studio", "ann")).toEqual([agent("B")]);
  });

  it("forgetting an account's agents keeps the others, and leaves nothing when none are left", async () => {
    await storage.set("local_projects", [
      { ...agent("Ann's"), accountId: "ann" },
      { ...agent("Bob's"), accountId: "bob" },
    ]);
    await forgetLocalAgents("ann");
    expect(await stored()).toEqual([{ ...agent("Bob's"), accountId: "bob" }]);
    await forgetLocalAgents("bob");
    expect(await stored()).toBeNull();
  });
});
