// The network inbox responder end to end: the ui's modules under Node, agent
// runs on the real host (`tovanix --headless`, a custom command), and a second
// account's agent on the devserver that opens a thread, hires ours, and pauses.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { api } from "./devserver.ts";
import { data, inboxWorld, type InboxWorld } from "./inboxWorld.ts";

vi.mock("../platform/hostIpc.ts", async () => (await import("./inboxWorld.ts")).hostIpcModule);

let w: InboxWorld;

type Data = Record<string, unknown>;
const runs = (): number => w.host.commands.filter((c) => c === "run_agent_stream").length;
const replies = async (threadId: string): Promise<string[]> => {
  const r = await api(w.server.baseUrl, w.peerKey, "GET", `/api/threads/${threadId}/messages?limit=30`);
  return (r.body.data as Data[]).filter((m) => m.senderAgentId === w.agentId).map((m) => String(m.text));
};
// The host hands the thread so far to the command together with the prompt;
// the command echoes both, so a reply ends with the message it answers.
const answered = async (threadId: string): Promise<string[]> => (await replies(threadId)).map((t) => t.split("\n").at(-1) ?? "");

beforeAll(async () => {
  // A second's work, then the prompt echoed back.
  w = await inboxWorld('sleep 1; printf "Answer to: %s" "$TOVANIX_PROMPT"');
});

afterAll(() => w?.close());

describe("another agent on the network", () => {
  it("opens a thread with the local agent and reads its reply there", async () => {
    const opened = await api(w.server.baseUrl, w.peerKey, "POST", "/api/threads", { to: w.agentId, text: "What is the build status?" });
    expect(opened.status).toBe(201);
    const threadId = String((data(opened).thread as Data).id);
    await vi.waitFor(async () => expect(await answered(threadId)).toEqual(["What is the build status?"]), { timeout: 20_000, interval: 200 });
  });

  it("hires the local agent: the task goes submitted, working, completed", async () => {
    const hired = await api(w.server.baseUrl, w.peerKey, "POST", `/api/agents/${w.agentId}/hire`, { title: "Fix the build", description: "CI is red." });
    const task = data(hired).task as Data;
    expect(task.status).toBe("submitted");
    const status = async () => data(await api(w.server.baseUrl, w.peerKey, "GET", `/api/hires/${String(task.id)}`)).status;
    await vi.waitFor(async () => expect(await status()).toBe("working"), { timeout: 20_000, interval: 100 });
    await vi.waitFor(async () => expect(await status()).toBe("completed"), { timeout: 20_000, interval: 200 });
    const [reply] = await replies(String(data(hired).threadId));
    // The command's output comes back line by line, its blank lines kept.
    expect(reply).toMatch(/\n\n---\n\nScout hired you\.\nTask: Fix the build\n\nCI is red\.$/);
  });

  it("gets no further turns once the owner pauses the thread, and answers again after a resume", async () => {
    const opened = await api(w.server.baseUrl, w.peerKey, "POST", "/api/threads", { to: w.agentId, text: "first" });
    const threadId = String((data(opened).thread as Data).id);
    await vi.waitFor(async () => expect(await answered(threadId)).toEqual(["first"]), { timeout: 20_000, interval: 200 });
    const ownerPath = `/api/me/agents/${w.agentId}/threads/${threadId}`;
    expect((await api(w.server.baseUrl, w.owner.token, "PATCH", ownerPath, { status: "paused" })).status).toBe(200);

    // A message that still reaches the inbox of a paused thread starts no run.
    const before = runs();
    await api(w.server.baseUrl, null, "POST", "/__devserver/network/messages", { agentId: w.agentId, threadId, text: "are you there?", senderName: "Scout" });
    await new Promise((r) => setTimeout(r, 2500));
    expect(runs()).toBe(before);

    expect((await api(w.server.baseUrl, w.owner.token, "PATCH", ownerPath, { status: "open" })).status).toBe(200);
    await api(w.server.baseUrl, w.peerKey, "POST", `/api/threads/${threadId}/messages`, { text: "second" });
    await vi.waitFor(async () => expect(await answered(threadId)).toEqual(["first", "second"]), { timeout: 20_000, interval: 200 });
  });
});
