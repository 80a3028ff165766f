// Agent records for tests: the local agent "Builder" in project p1 (not yet
// registered), and the fields a test names.
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import type { ServiceAgent } from "../agents/serviceAgents.ts";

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

// The service's agent that matches `localAgent()`, assigned to p1.
export const serviceAgent = (over: Partial<ServiceAgent> = {}): ServiceAgent => ({
  id: "a1",
  name: "Builder",
  status: "active",
  assignments: [{ projectId: "p1" }],
  orgId: null,
  instructions: "Build.",
  provider: "claude",
  machineName: "studio",
  ...over,
});
