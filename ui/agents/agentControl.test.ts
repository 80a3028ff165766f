import { beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { handleAgentControl } from "./agentControl.ts";
import { authStore } from "../session/authStore.ts";
import type { RealtimeMessage } from "../realtime/realtimeTypes.ts";

const flush = () => new Promise((r) => setTimeout(r, 0));

const local = (projectId: string, agentName: string, agentId?: string): LocalAgentRegistration => ({
  projectId,
  name: "Alpha",
  projectDir: "/w",
  ablyChannelName: `tovanix:project:${projectId}`,
  agentName,
  agentInstructions: "",
  agentProvider: "claude",
  capability: "standard",
  ...(agentId ? { agentId } : {}),
});

const deregister = (data: Record<string, unknown>, clientId?: string): RealtimeMessage => ({
  name: "agent-control",
  data: { action: "deregister", ...data },
  ...(clientId ? { clientId } : {}),
});

const names = () => localAgentsStore.getState().projects.map((a) => `${a.projectId}/${a.agentName}`);
const stored = (): unknown => {
  const text = localStorage.getItem("tovanix:local_projects");
  return text === null ? null : (JSON.parse(text) as unknown);
};

let info: MockInstance<typeof console.info>;

beforeEach(() => {
  info = vi.spyOn(console, "info").mockImplementation(() => {});
  authStore.getState().setAuth("tok", "u1", "ann");
  localAgentsStore.getState().setProjects([local("p1", "Code Reviewer", "a1"), local("p1", "Builder"), local("p2", "Code Reviewer")]);
});

describe("agent-control from the service", () => {
  it("removes the project's agent whose name differs only in spacing and case, logs and saves the list", async () => {
    // Another account's agent on this machine stays stored.
    const others = [{ ...local("p2", "Code Reviewer"), accountId: "u2" }];
    localStorage.setItem("tovanix:local_projects", JSON.stringify(others));
    const removed = handleAgentControl("p2", deregister({ agentName: "codereviewer" }));
    expect(removed.map((a) => a.agentName)).toEqual(["Code Reviewer"]);
    expect(names()).toEqual(["p1/Code Reviewer", "p1/Builder"]);
    expect(info.mock.calls).toEqual([['[useAbly] agent "Code Reviewer" was deregistered by the server; removing local registration']]);
    await vi.waitFor(() => expect(stored()).toEqual([...localAgentsStore.getState().projects.map((a) => ({ ...a, accountId: "u1" })), ...others]));
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["the id decides when both carry one", { agentId: "a1", agentName: "Someone Else" }, ["p1/Builder", "p2/Code Reviewer"]],
    ["another id keeps a same-name agent that has an id", { agentId: "a9", agentName: "Code Reviewer" }, ["p1/Code Reviewer", "p1/Builder", "p2/Code Reviewer"]],
    ["a local agent without an id is matched by name", { agentId: "a7", agentName: "builder" }, ["p1/Code Reviewer", "p2/Code Reviewer"]],
    ["a message without an id is matched by name", { agentName: "CODE reviewer" }, ["p1/Builder", "p2/Code Reviewer"]],
  ])("%s", (_label, data, left) => {
    handleAgentControl("p1", deregister(data));
    expect(names()).toEqual(left);
  });
});

describe("messages that change nothing", () => {
  it.each<[string, RealtimeMessage]>([
    ["the same order from a client", deregister({ agentName: "Builder" }, "u2")],
    ["another action", { name: "agent-control", data: { action: "restart", agentName: "Builder" } }],
    ["another message name", { name: "message", data: { action: "deregister", agentName: "Builder" } }],
    ["no data", { name: "agent-control" }],
    ["a name matching no agent", deregister({ agentName: "Nobody" })],
  ])("%s", async (_label, message) => {
    expect(handleAgentControl("p1", message)).toEqual([]);
    expect(names()).toEqual(["p1/Code Reviewer", "p1/Builder", "p2/Code Reviewer"]);
    expect(info).not.toHaveBeenCalled();
    await flush();
    expect(stored()).toBeNull();
  });
});
