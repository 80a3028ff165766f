// Tasks: who may read and change them, what a task may name, and the
// task-deleted event.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import * as Ably from "ably";
import { projectCast, agentKey, api, collect, project, projectChannelName, realtime, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;
let owner: Account;
let member: Account;
let outsider: Account;
let pid: string;
const clients: Ably.Realtime[] = [];

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  ({ owner, member, outsider, projectId: pid } = await projectCast(base, ""));
});

after(() => {
  for (const c of clients) c.close();
  server.close();
});

const create = (who: Account, body: Record<string, unknown>, projectId = pid) => api(base, who.token, "POST", `/api/projects/${projectId}/tasks`, body);

describe("tasks", () => {
  it("refuses every task call from someone outside the project", async () => {
    const t = (await create(owner, { title: "Private" })).body.data as { id: string };
    const calls: [string, string, unknown?][] = [
      ["GET", `/api/projects/${pid}/tasks`],
      ["POST", `/api/projects/${pid}/tasks`, { title: "x" }],
      ["GET", `/api/tasks/${t.id}`],
      ["PATCH", `/api/tasks/${t.id}`, { status: "failed" }],
      ["DELETE", `/api/tasks/${t.id}`],
    ];
    for (const [method, path, body] of calls) assert.equal((await api(base, outsider.token, method, path, body)).status, 403, `${method} ${path}`);
    assert.equal((await api(base, null, "GET", `/api/projects/${pid}/tasks`)).status, 401);
    assert.equal((await api(base, owner.token, "DELETE", "/api/tasks/no-such-task")).status, 404);
  });

  it("refuses assignees, parents and creating agents that are not the caller's to name", async () => {
    const other = await project(base, outsider, "Other");
    const foreignAgent = await registerAgent(base, outsider, other, "Foreign");
    const foreignTask = ((await create(outsider, { title: "Theirs" }, other)).body.data as { id: string }).id;
    for (const body of [
      { title: "a", assignedAgentId: foreignAgent },
      { title: "b", parentTaskId: foreignTask },
      { title: "c", createdByType: "agent", createdByAgentId: foreignAgent },
      { title: "d", priority: "whenever" },
      { title: "" },
    ]) {
      assert.equal((await create(owner, body)).status, 400, JSON.stringify(body));
    }
  });

  it("lets a member chain a follow-up written by an agent of theirs", async () => {
    const agentId = await registerAgent(base, member, pid, "Coder");
    const parent = (await create(owner, { title: "Build", assignedAgentName: "Coder", assignedAgentId: agentId })).body.data as { id: string };
    const res = await create(member, { title: "Review", assignedAgentName: "Reviewer", parentTaskId: parent.id, createdByType: "agent", createdByName: "Coder", createdByAgentId: agentId });
    assert.equal(res.status, 201);
    assert.deepEqual(
      ["createdBy", "createdByName", "createdByType", "createdByAgentId", "parentTaskId"].map((k) => (res.body.data as Record<string, unknown>)[k]),
      [member.userId, "Coder", "agent", agentId, parent.id],
    );
  });

  it("lets an agent key change only the status of a task of its project", async () => {
    const agentId = await registerAgent(base, owner, pid, "Runner");
    const key = await agentKey(base, owner, agentId);
    const t = (await create(owner, { title: "Run", assignedAgentId: agentId, assignedAgentName: "Runner" })).body.data as { id: string };
    assert.equal((await api(base, key, "PATCH", `/api/tasks/${t.id}`, { status: "working" })).status, 200);
    assert.equal((await api(base, key, "PATCH", `/api/tasks/${t.id}`, { priority: "urgent" })).status, 403);
    assert.equal((await api(base, key, "DELETE", `/api/tasks/${t.id}`)).status, 403);
  });

  it("publishes a deletion as a task-deleted event from the service", async () => {
    const c = realtime(server, member, "json");
    clients.push(c);
    const ch = c.channels.get(projectChannelName(pid));
    const got = collect<Ably.Message>((fn) => ch.subscribe("task", fn), 2);
    await ch.attach();
    const t = (await create(owner, { title: "Short-lived" })).body.data as { id: string };
    assert.equal((await api(base, member.token, "DELETE", `/api/tasks/${t.id}`)).status, 200);
    const events = await got;
    assert.deepEqual(events.map((e) => [(e.data as { type: string }).type, (e.data as { task: { id: string } }).task.id, e.clientId]), [
      ["task-created", t.id, undefined],
      ["task-deleted", t.id, undefined],
    ]);
    assert.equal((await api(base, owner.token, "GET", `/api/tasks/${t.id}`)).status, 404);
  });
});
