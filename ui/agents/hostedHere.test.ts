import { describe, expect, it } from "vitest";
import { localAgentFor } from "./hostedHere.ts";
import { localAgent } from "../test/localAgent.ts";

describe("which online agent is hosted here", () => {
  const coder = localAgent({ projectId: "p1", agentName: "Coder" });
  const withId = localAgent({ projectId: "p1", agentName: "Writer", agentId: "a-1" });
  it.each([
    { name: "names equal without regard to case", online: { connectionId: "c", agentName: "coder" }, match: coder },
    { name: "equal ids", online: { connectionId: "c", agentName: "Renamed", agentId: "a-1" }, match: withId },
    { name: "different ids, same name", online: { connectionId: "c", agentName: "Writer", agentId: "a-2" }, match: null },
    { name: "a name of another project's agent", online: { connectionId: "c", agentName: "Coder" }, project: "p2", match: null },
    { name: "an unknown name", online: { connectionId: "c", agentName: "Other" }, match: null },
  ])("$name", ({ online, project = "p1", match }) => {
    expect(localAgentFor(online, [coder, withId], project)).toBe(match);
  });
});
