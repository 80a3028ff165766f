import { describe, expect, it } from "vitest";
import { deriveOnlineState } from "./onlineList.ts";
import { buildPresenceData } from "./presenceData.ts";

const host = (connectionId: string, userId: string, data: Record<string, unknown>) => ({ clientId: userId, connectionId, data: { userId, username: userId, ...data } });

describe("the online list", () => {
  it("counts a member on two connections once and takes agents from both", () => {
    const state = deriveOnlineState([
      host("c1", "ann", { isAgent: true, machineName: "laptop", agents: [{ agentId: "a1", agentName: "Builder", agentInstructions: "build" }] }),
      host("c2", "ann", { isAgent: true, machineName: "desktop", agentName: "Reviewer", agentId: "a2", agents: [] }),
      host("c3", "bob", { isAgent: false }),
    ]);
    expect(state.onlineMemberCount).toBe(2);
    expect(state.isOnline).toBe(true);
    expect(state.onlineAgents).toEqual([
      { connectionId: "c1", agentName: "Builder", agentId: "a1", agentInstructions: "build", machineName: "laptop" },
      { connectionId: "c2", agentName: "Reviewer", agentId: "a2", machineName: "desktop" },
    ]);
  });

  it.each([
    { name: "isAgent absent", data: { agentName: "Ghost", agentId: "g", agents: [{ agentName: "Ghost" }] } },
    { name: "isAgent the text true", data: { isAgent: "true", agentName: "Ghost" } },
    { name: "isAgent 1", data: { isAgent: 1, agents: [{ agentName: "Ghost" }] } },
  ])("a member with $name adds no agent", ({ data }) => {
    const state = deriveOnlineState([host("c1", "ann", data)]);
    expect(state.onlineAgents).toEqual([]);
    expect(state.onlineMemberCount).toBe(1);
  });

  it("names unnamed agents Agent and tells people apart by userId, client id, then connection id", () => {
    const state = deriveOnlineState([
      { connectionId: "c1", data: { isAgent: true, agents: [{ agentId: "a1" }] } },
      { connectionId: "c2", clientId: "u2", data: { isAgent: true } },
      { connectionId: "c3", clientId: "u2" },
      { connectionId: "c4" },
      { connectionId: "c5", clientId: "other", data: { userId: "u2" } },
    ]);
    expect(state.onlineAgents.map((a) => [a.connectionId, a.agentName])).toEqual([
      ["c1", "Agent"],
      ["c2", "Agent"],
    ]);
    expect(state.onlineMemberCount).toBe(3); // c1, u2 (c2, c3, c5), c4
  });

  it("no members is offline", () => {
    expect(deriveOnlineState([])).toEqual({ onlineAgents: [], onlineMemberCount: 0, isOnline: false, connectionIds: [] });
  });
});

describe("presence data", () => {
  const agent = (projectId: string, agentName: string, extra: Record<string, string> = {}) => ({
    projectId,
    name: "P",
    projectDir: "/w",
    ablyChannelName: `tovanix:project:${projectId}`,
    agentName,
    agentInstructions: "",
    agentProvider: "claude",
    capability: "standard",
    ...extra,
  });

  it("announces the project's local agents, the first one in the single fields, and the machine name only for agent hosts", () => {
    const agents = [agent("p1", "Builder", { agentId: "a1" }), agent("p2", "Other"), agent("p1", "Reviewer", { agentInstructions: "review" })];
    expect(buildPresenceData("u1", "ann", "p1", agents, "studio")).toEqual({
      userId: "u1",
      username: "ann",
      isAgent: true,
      agentName: "Builder",
      agentId: "a1",
      agents: [
        { agentId: "a1", agentName: "Builder", agentInstructions: "" },
        { agentId: undefined, agentName: "Reviewer", agentInstructions: "review" },
      ],
      machineName: "studio",
    });
    expect(buildPresenceData("u1", "ann", "p3", agents, "studio")).toEqual({ userId: "u1", username: "ann", isAgent: false, agents: [] });
  });
});
