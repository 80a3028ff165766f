import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { contactsStore } from "../chat/contactsStore.ts";
import { localAgentsStore, type LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import { deregisterAgent, syncAgents } from "../agents/agentSync.ts";
import { api, createProject, registerAccount, startDevserver, type Account, type RunningDevserver } from "./devserver.ts";
import { recordRequests, resetStores, signInAs } from "./setup.ts";

interface ListedAgent {
  id: string;
  name: string;
  instructions: string | null;
  provider: string;
  capability: string | null;
  machineName: string | null;
  assignments: Array<{ projectId: string }>;
  lastHeartbeatAt: string | null;
}

let server: RunningDevserver;
let base: string;
let me: Account;
let projectId: string;

beforeAll(async () => {
  server = await startDevserver();
  base = server.baseUrl;
});

afterAll(() => server?.stop());

beforeEach(async () => {
  resetStores();
  me = await registerAccount(base, "sync");
  projectId = await createProject(base, me, "Alpha");
  signInAs(base, me, "studio");
  await contactsStore.getState().loadFromServer(base, me.token);
});

const local = (over: Partial<LocalAgentRegistration>): LocalAgentRegistration => ({
  projectId,
  name: "Alpha",
  projectDir: "/work/alpha",
  ablyChannelName: `tovanix:project:${projectId}`,
  agentName: "Builder",
  agentInstructions: "Build.",
  agentProvider: "claude",
  capability: "standard",
  ...over,
});

async function serviceAgents(): Promise<ListedAgent[]> {
  const res = await api(base, me.token, "GET", "/api/me/agents");
  expect(res.status).toBe(200);
  return res.body.data as ListedAgent[];
}

async function serviceAgent(id: string): Promise<ListedAgent> {
  const found = (await serviceAgents()).find((a) => a.id === id);
  if (!found) throw new Error(`agent ${id} is not listed`);
  return found;
}

// Registers an agent the way an earlier install of this machine did.
async function registeredBefore(name: string, instructions: string, provider = "claude", capability = "standard"): Promise<string> {
  const res = await api(base, me.token, "POST", "/api/me/agents", { name, instructions, provider, kind: "desktop", machineName: "studio", projectId });
  expect(res.status).toBe(201);
  const id = (res.body.data as { id: string }).id;
  expect((await api(base, me.token, "PUT", `/api/me/agents/${id}/host-config`, { machineName: "studio", capability })).status).toBe(200);
  return id;
}

// Heartbeats are not awaited by the sync; wait until the service saw them.
const heartbeatSeen = (id: string) => vi.waitFor(async () => expect((await serviceAgent(id)).lastHeartbeatAt).not.toBeNull(), { timeout: 10_000, interval: 25 });

describe("agent sync against the service", () => {
  it("matches a reinstalled machine's agents to the service's agents by name, without creating any", async () => {
    const builder = await registeredBefore("Builder", "Build.");
    const reviewer = await registeredBefore("Code Reviewer", "Review.", "codex");
    localAgentsStore.getState().setProjects([local({}), local({ agentName: "code reviewer", agentInstructions: "Review.", agentProvider: "codex" })]);
    const sent = recordRequests();

    await syncAgents();

    expect(localAgentsStore.getState().projects.map((a) => a.agentId)).toEqual([builder, reviewer]);
    expect(sent).not.toContain("POST /api/me/agents");
    expect((await serviceAgents()).map((a) => a.id).sort()).toEqual([builder, reviewer].sort());
    await heartbeatSeen(builder);
    await heartbeatSeen(reviewer);
  });

  it("re-registers an agent whose instructions changed under the same id", async () => {
    const id = await registeredBefore("Builder", "Build.");
    localAgentsStore.getState().setProjects([local({ agentId: id, agentInstructions: "Build carefully.", capability: "readonly" })]);

    await syncAgents();

    expect(localAgentsStore.getState().projects[0]?.agentId).toBe(id);
    const agents = await serviceAgents();
    expect(agents.map((a) => a.id)).toEqual([id]);
    expect(agents[0]).toMatchObject({ instructions: "Build carefully.", provider: "claude", machineName: "studio", assignments: [{ projectId }] });
    await heartbeatSeen(id);
    await vi.waitFor(async () => expect((await serviceAgent(id)).capability).toBe("readonly"), { timeout: 10_000, interval: 25 });
  });

  it("only sends a heartbeat when just the capability changed", async () => {
    const id = await registeredBefore("Builder", "Build.");
    const before = await serviceAgent(id);
    localAgentsStore.getState().setProjects([local({ agentId: id, capability: "full" })]);
    const sent = recordRequests();

    await syncAgents();
    const bySync = [...sent];
    await heartbeatSeen(id);

    expect(bySync).toEqual(["GET /api/me/agents", `POST /api/agents/${id}/heartbeat`]);
    const after = await serviceAgent(id);
    // Everything but the heartbeat's traces is as it was.
    const untraced = (a: typeof after) => ({ ...a, lastHeartbeatAt: null, online: null, isOnline: null, lastSeenAt: null });
    expect(untraced(after)).toEqual(untraced(before));
    expect(after.capability).toBe("standard");
  });

  it("releasing the last project revokes the agent; one still assigned elsewhere is kept", async () => {
    const other = await createProject(base, me, "Beta");
    const kept = await registeredBefore("Builder", "Build.");
    expect((await api(base, me.token, "POST", "/api/me/agents", { name: "Builder", provider: "claude", kind: "desktop", projectId: other })).status).toBe(200);
    const revoked = await registeredBefore("Reviewer", "Review.");

    await deregisterAgent(kept, projectId);
    await deregisterAgent(revoked, projectId);

    const agents = await serviceAgents();
    expect(agents.map((a) => a.id)).toEqual([kept]);
    expect(agents[0]?.assignments.map((a) => a.projectId)).toEqual([other]);
  });
});
