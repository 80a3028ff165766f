// Benchmark: 50 threads with one message each reach one local agent at once;
// every one is answered, and the time from the first answer to the last is
// printed. Turns of different threads run side by side, so this stays near
// one agent run rather than fifty, and is not bound by the polling.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { api } from "./devserver.ts";
import { inboxWorld, type InboxWorld } from "./inboxWorld.ts";

vi.mock("../platform/hostIpc.ts", async () => (await import("./inboxWorld.ts")).hostIpcModule);

const kThreads = 50;
const kRunMs = 500;

let w: InboxWorld;

beforeAll(async () => {
  w = await inboxWorld(`sleep ${kRunMs / 1000}; printf "done"`);
});

afterAll(() => w?.close());

it(`answers ${kThreads} threads`, { timeout: 120_000 }, async () => {
  const threads = await Promise.all(
    Array.from({ length: kThreads }, (_, i) =>
      api(w.server.baseUrl, w.peerKey, "POST", "/api/threads", { to: w.agentId, text: `question ${i}` }).then((r) => String(((r.body.data as { thread: { id: string } }).thread).id)),
    ),
  );
  const sent = Date.now();
  const answeredAt = new Map<string, number>();
  while (answeredAt.size < kThreads && Date.now() - sent < 100_000) {
    await Promise.all(
      threads
        .filter((id) => !answeredAt.has(id))
        .map(async (id) => {
          const r = await api(w.server.baseUrl, w.peerKey, "GET", `/api/threads/${id}/messages?limit=30`);
          const reply = (r.body.data as { senderAgentId: string | null; createdAt: string }[]).find((m) => m.senderAgentId === w.agentId);
          if (reply) answeredAt.set(id, Date.parse(reply.createdAt));
        }),
    );
    await new Promise((r) => setTimeout(r, 50));
  }
  expect(answeredAt.size).toBe(kThreads);
  const times = [...answeredAt.values()];
  const first = Math.min(...times);
  const last = Math.max(...times);
  console.log(
    `inbox responder: ${kThreads} threads answered; first to last answer ${last - first} ms, ` +
      `first answer ${first - sent} ms after the messages (agent run ${kRunMs} ms each)`,
  );
});
