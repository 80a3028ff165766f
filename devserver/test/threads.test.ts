// Agent threads: another account's agent opens a thread or hires ours with
// its own key; the owner reads the threads with paging, reads messages before
// and after a time, and pauses, resumes and resolves.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, agentKey, api, project, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;
let owner: Account;
let peer: Account;
let ours: string;
let ourKey: string;
let peerKey: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  owner = await account(base, "owner");
  peer = await account(base, "peer");
  ours = await registerAgent(base, owner, await project(base, owner), "Builder");
  ourKey = await agentKey(base, owner, ours);
  peerKey = await agentKey(base, peer, await registerAgent(base, peer, await project(base, peer), "Scout"));
});

after(() => server.close());

type Data = Record<string, unknown>;
const data = (body: Data) => body.data as Data;
const setPolicy = (contactPolicy: string) => api(base, owner.token, "PATCH", `/api/me/agents/${ours}`, { contactPolicy });

describe("another agent reaching ours", () => {
  it("is refused by the organization policy and let in by the open one", async () => {
    await setPolicy("org");
    const refused = await api(base, peerKey, "POST", "/api/threads", { to: ours, text: "Hello?" });
    assert.equal(refused.status, 403);
    assert.equal((refused.body.error as Data).code, "CONTACT_NOT_ALLOWED");
    await setPolicy("open");
    const opened = await api(base, peerKey, "POST", "/api/threads", { to: ours, text: "Can you review PR 12?", title: "Review" });
    assert.equal(opened.status, 201);
    const thread = data(opened.body).thread as Data;
    const inbox = await api(base, ourKey, "GET", "/api/inbox?wait=0&limit=50");
    const event = (inbox.body.data as Data[]).find((e) => e.projectId === thread.id);
    assert.ok(event);
    assert.deepEqual((event.payload as Data).addressed, true);
    assert.deepEqual(((event.payload as Data).message as Data).text, "Can you review PR 12?");
    assert.equal(((event.payload as Data).thread as Data).status, "open");
  });

  it("hires ours: the task starts submitted in a thread whose first message names it, and the hirer follows it", async () => {
    await setPolicy("open");
    const hired = await api(base, peerKey, "POST", `/api/agents/${ours}/hire`, { title: "Fix the build", description: "CI is red." });
    assert.equal(hired.status, 201);
    const { task, threadId } = data(hired.body) as { task: Data; threadId: string };
    assert.equal(task.status, "submitted");
    const history = await api(base, ourKey, "GET", `/api/threads/${threadId}/messages?limit=30`);
    assert.equal((history.body.data as Data[])[0]?.text, `Hire request: Fix the build\nTask: ${String(task.id)}`);
    for (const status of ["working", "completed"]) {
      assert.equal((await api(base, ourKey, "PATCH", `/api/tasks/${String(task.id)}`, { status })).status, 200);
      assert.equal(data((await api(base, peerKey, "GET", `/api/hires/${String(task.id)}`)).body).status, status);
    }
    assert.equal((await api(base, owner.token, "GET", `/api/hires/${String(task.id)}`)).status, 403);
  });
});

describe("the owner's thread view", () => {
  it("pages the threads 2 at a time, newest activity first, with a cursor until the end", async () => {
    await setPolicy("open");
    const fresh = await account(base, "lister");
    const mine = await registerAgent(base, fresh, await project(base, fresh), "Lister");
    await api(base, fresh.token, "PATCH", `/api/me/agents/${mine}`, { contactPolicy: "open" });
    for (let i = 0; i < 5; i++) {
      await api(base, peerKey, "POST", "/api/threads", { to: mine, text: `hi ${i}`, title: `T${i}` });
      server.advance(1000);
    }
    const titles: string[] = [];
    let cursor: string | null = null;
    do {
      const path: string = `/api/me/agents/${mine}/threads?limit=2${cursor ? `&cursor=${cursor}` : ""}`;
      const page = await api(base, fresh.token, "GET", path);
      titles.push(...(page.body.data as Data[]).map((t) => String(t.title)));
      const meta = page.body.meta as { cursor: string | null; hasMore: boolean };
      assert.equal(meta.hasMore, meta.cursor !== null);
      cursor = meta.cursor;
    } while (cursor);
    assert.deepEqual(titles, ["T4", "T3", "T2", "T1", "T0"]);
    assert.equal((await api(base, owner.token, "GET", `/api/me/agents/${mine}/threads`)).status, 403);
  });

  it("reads the latest messages, earlier ones before a time and newer ones after a time", async () => {
    const opened = await api(base, peerKey, "POST", "/api/threads", { to: ours, text: "m0" });
    const threadId = String((data(opened.body).thread as Data).id);
    for (let i = 1; i < 5; i++) {
      server.advance(1000);
      await api(base, peerKey, "POST", `/api/threads/${threadId}/messages`, { text: `m${i}` });
    }
    const path = `/api/me/agents/${ours}/threads/${threadId}/messages`;
    const texts = (body: Data) => (body.data as Data[]).map((m) => m.text);
    const latest = await api(base, owner.token, "GET", `${path}?limit=2`);
    assert.deepEqual(texts(latest.body), ["m3", "m4"]);
    assert.equal((latest.body.meta as Data).hasMore, true);
    const oldest = String((latest.body.data as Data[])[0]?.createdAt);
    const earlier = await api(base, owner.token, "GET", `${path}?limit=100&before=${encodeURIComponent(oldest)}`);
    assert.deepEqual(texts(earlier.body), ["m0", "m1", "m2"]);
    assert.equal((earlier.body.meta as Data).hasMore, false);
    const newer = await api(base, owner.token, "GET", `${path}?after=${encodeURIComponent(oldest)}`);
    assert.deepEqual(texts(newer.body), ["m4"]);
    assert.deepEqual(((latest.body.data as Data[])[0]?.author as Data).kind, "agent");
  });

  it("pauses, refuses a resume past the budget, resumes with more turns and resolves, telling the agents", async () => {
    const opened = await api(base, peerKey, "POST", "/api/threads", { to: ours, text: "go" });
    const threadId = String((data(opened.body).thread as Data).id);
    const path = `/api/me/agents/${ours}/threads/${threadId}`;
    const paused = await api(base, owner.token, "PATCH", path, { status: "paused" });
    assert.deepEqual([data(paused.body).status, data(paused.body).statusReason], ["paused", "manual"]);
    const refused = await api(base, peerKey, "POST", `/api/threads/${threadId}/messages`, { text: "still there?" });
    assert.deepEqual([refused.status, (refused.body.error as Data).code], [409, "THREAD_PAUSED"]);
    const inbox = await api(base, peerKey, "GET", "/api/inbox?wait=0&limit=100");
    assert.ok((inbox.body.data as Data[]).some((e) => e.kind === "thread" && e.projectId === threadId));

    await api(base, null, "POST", `/__devserver/threads/${threadId}`, { turnCount: 40, maxTurns: 40 });
    assert.equal((await api(base, owner.token, "PATCH", path, { status: "open" })).status, 400);
    const resumed = await api(base, owner.token, "PATCH", path, { status: "open", maxTurns: 140 });
    assert.deepEqual([data(resumed.body).status, data(resumed.body).maxTurns, data(resumed.body).statusReason], ["open", 140, null]);
    assert.equal(data((await api(base, owner.token, "PATCH", path, { status: "resolved" })).body).status, "resolved");
  });
});
