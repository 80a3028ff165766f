// A local agent record for tests: "Builder" in project p1, registered with
// nothing, and the fields a test names.
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";

export const localAgent = (over: Partial<LocalAgentRegistration> = {}): LocalAgentRegistration => ({
  projectId: "p1",
  name: "Alpha",
  projectDir: "/w",
  ablyChannelName: "tovanix:project:p1",
  agentName: "Builder",
  agentInstructions: "Build.",
  agentProvider: "claude",
  capability: "standard",
  ...over,
});
