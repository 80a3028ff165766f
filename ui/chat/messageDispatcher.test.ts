import { beforeEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../session/authStore.ts";
import type { AgentMessageInput, AgentPipeline, PersonMessageInput } from "./pipelineTypes.ts";
import { fakeRealtime } from "../test/fakeRealtime.ts";
import type { RealtimeMessage } from "../realtime/realtimeTypes.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { HintCache } from "./hintCache.ts";
import { messagesStore } from "./messagesStore.ts";
import { createMessageDispatcher } from "./messageDispatcher.ts";
import { waitNoticesStore } from "./turnSignals/waitNotices.ts";

const kNow = Date.parse("2024-05-01T12:00:00.000Z");
const attachment = { id: "a1", filename: "a.txt", mimeType: "text/plain", fileSize: 3, blobUrl: "https://files.test/a" };
const channel = fakeRealtime().channel("tovanix:project:p1");

let hints: HintCache;
let person: PersonMessageInput[];
let agent: AgentMessageInput[];
const pipeline: AgentPipeline = {
  onPersonMessage: (input) => void person.push(input),
  onAgentMessage: (input) => void agent.push(input),
};

function dispatcher(isDesktop = true, chunkIntervalMs = 0) {
  return createMessageDispatcher("p1", { channel, isDesktop, ownConnectionId: () => "own-conn", hints, pipeline, now: () => kNow, chunkIntervalMs });
}

// As the service publishes: no client id.
const fromService = (data: Record<string, unknown>): RealtimeMessage => ({ name: "message", data: { projectId: "p1", ...data } });
// As a client publishes: its user id as client id, and its connection.
const fromClient = (clientId: string, connectionId: string, data: Record<string, unknown>): RealtimeMessage => ({
  name: "message",
  clientId,
  connectionId,
  data: { projectId: "p1", from: clientId, ...data },
});
const fromOwnConnection = (data: Record<string, unknown>) => fromClient("u1", "own-conn", data);

const msg = (patch: Partial<ChatMessage> & { id: string }): ChatMessage => ({
  conversationId: "p1",
  sender: "them",
  senderName: "Bot",
  text: "",
  timestamp: "2024-05-01T11:00:00.000Z",
  status: "done",
  ...patch,
});
const list = (): ChatMessage[] => messagesStore.getState().messages.p1 ?? [];
const byId = (id: string) => list().find((m) => m.id === id);

const stored = (patch: Record<string, unknown>) => ({
  type: "message",
  from: "u2",
  fromUsername: "Bea",
  messageId: "m1",
  text: "hello @Builder",
  createdAt: "2024-05-01T11:30:00.000Z",
  parentMessageId: null,
  agentId: null,
  isAgentMessage: false,
  attachments: [],
  isTaskNotification: false,
  ...patch,
});

beforeEach(() => {
  hints = new HintCache(() => kNow);
  person = [];
  agent = [];
  authStore.getState().setAuth("tok", "u1", "ann");
  messagesStore.setState({ messages: {} });
  waitNoticesStore.setState({ byMessage: {} });
});

describe("the message dispatcher ignores", () => {
  it.each([
    ["another name", { name: "agent-control", data: stored({ projectId: "p1" }) }],
    // A client from before agent steps gets them too, and must not take them for chat.
    ["a step of an agent's turn", { name: "agent-step", clientId: "u2", connectionId: "c2", data: { projectId: "p1", messageId: "r1", stepId: "s1", kind: "run", label: "Running npm test", status: "started", startedAt: 1 } }],
    ["a missing payload", { name: "message" }],
    ["a payload that is no object", { name: "message", data: "hello" }],
    ["an unknown type", fromService({ type: "task-created", messageId: "m1" })],
    ["another project's message", fromService(stored({ projectId: "p2" }))],
    ["a finished message published by a client", fromClient("u2", "c2", stored({}))],
    ["a reply published by a client", fromClient("u2", "c2", stored({ type: "response", isAgentMessage: true }))],
  ] as Array<[string, RealtimeMessage]>)("%s", (_name, message) => {
    dispatcher()(message);
    expect(messagesStore.getState().messages).toEqual({});
    expect(person).toEqual([]);
  });
});

describe("a stored message from the service", () => {
  it("turns the user's own sent message done in place, keeping what the publication lacks", () => {
    messagesStore.setState({ messages: { p1: [msg({ id: "m1", sender: "me", senderName: "ann", text: "hi", status: "sent", executionMode: "plan", attachments: [attachment] })] } });
    const dispatch = dispatcher();
    dispatch(fromOwnConnection({ type: "meta", text: "", messageId: "m1", executionMode: "plan", attachments: [attachment] }));
    dispatch(fromService(stored({ from: "u1", fromUsername: "ann", text: "hi" })));

    expect(list()).toEqual([
      expect.objectContaining({ id: "m1", sender: "me", status: "done", executionMode: "plan", attachments: [attachment], timestamp: "2024-05-01T11:30:00.000Z" }),
    ]);
    expect(person).toMatchObject([{ projectId: "p1", channel, senderId: "u1", mode: "plan", attachments: [attachment], payload: { messageId: "m1" } }]);
  });

  it("uses the sender's own hint for mode and attachments", () => {
    const dispatch = dispatcher();
    dispatch(fromClient("u2", "c2", { type: "meta", text: "", messageId: "m1", executionMode: "plan", attachments: [attachment] }));
    dispatch(fromService(stored({})));
    expect(byId("m1")).toMatchObject({ sender: "them", senderName: "Bea", status: "done", executionMode: "plan", attachments: [attachment] });
    expect(person).toMatchObject([{ senderId: "u2", mode: "plan", attachments: [attachment] }]);
  });

  it("takes no hint published by anyone but the sender", () => {
    const dispatch = dispatcher();
    dispatch(fromClient("u3", "c3", { type: "meta", text: "", messageId: "m1", executionMode: "plan", attachments: [attachment] }));
    dispatch(fromService(stored({ executionMode: undefined })));
    expect(byId("m1")?.executionMode).toBeUndefined();
    expect(person).toMatchObject([{ senderId: "u2", mode: "auto", attachments: [] }]);
    expect(hints.size).toBe(0);
  });

  it("keeps no hint the service claims to publish", () => {
    dispatcher()(fromService({ type: "meta", from: "u2", messageId: "m1", executionMode: "plan" }));
    expect(hints.size).toBe(0);
  });

  it("hands every delivery to the pipeline, and lists the message once", () => {
    const dispatch = dispatcher();
    dispatch(fromService(stored({})));
    dispatch(fromService(stored({})));
    expect(list()).toHaveLength(1);
    expect(person).toHaveLength(2);
  });

  it.each([
    ["in a browser", false, {}],
    ["from an agent", true, { isAgentMessage: true, from: "u2", agentId: "ag1" }],
    ["announcing a task", true, { isTaskNotification: true }],
  ])("is not handed to the pipeline %s", (_name, isDesktop, patch) => {
    dispatcher(isDesktop)(fromService(stored(patch)));
    expect(byId("m1")?.status).toBe("done");
    expect(person).toEqual([]);
  });

  it("summarises a person's parent from the local list, not an agent's", () => {
    messagesStore.setState({ messages: { p1: [msg({ id: "m0", senderName: "Cy", text: "question" })] } });
    const dispatch = dispatcher();
    dispatch(fromService(stored({ parentMessageId: "m0" })));
    dispatch(fromService(stored({ messageId: "m2", parentMessageId: "m0", isAgentMessage: true, agentId: "ag1" })));
    expect(byId("m1")).toMatchObject({ parentMessageId: "m0", parentMessage: { id: "m0", senderName: "Cy", text: "question" } });
    expect(byId("m2")).toMatchObject({ parentMessageId: "m0", agentId: "ag1", sender: "them" });
    expect(byId("m2")?.parentMessage).toBeUndefined();
  });

  it("stamps a publication without a creation time with the current time", () => {
    dispatcher()(fromService(stored({ createdAt: undefined })));
    expect(byId("m1")?.timestamp).toBe(new Date(kNow).toISOString());
  });
});

describe("typing notices and chunks", () => {
  const typing = { type: "typing", fromUsername: "Builder", agentName: "Builder", text: "", messageId: "t1", agentId: "ag1" };

  it("adds a streaming placeholder under the reply's id, not for its own connection", () => {
    const dispatch = dispatcher();
    dispatch(fromOwnConnection({ ...typing, responseId: "r0" }));
    expect(list()).toEqual([]);
    dispatch(fromClient("u2", "c2", { ...typing, responseId: "r1" }));
    dispatch(fromClient("u2", "c2", typing));
    expect(list()).toEqual([
      msg({ id: "r1", senderName: "Builder", status: "streaming", timestamp: new Date(kNow).toISOString(), agentId: "ag1" }),
      msg({ id: `typing-u2-${kNow}`, senderName: "Builder", status: "streaming", timestamp: new Date(kNow).toISOString(), agentId: "ag1" }),
    ]);
  });

  it("appends chunks only to a streaming reply, and not its own", () => {
    messagesStore.setState({ messages: { p1: [msg({ id: "r1", text: "Hel", status: "streaming" }), msg({ id: "r2", text: "final", status: "done" })] } });
    const before = messagesStore.getState().messages;
    const dispatch = dispatcher();
    dispatch(fromClient("u2", "c2", { type: "chunk", messageId: "r2", text: " more" }));
    dispatch(fromOwnConnection({ type: "chunk", messageId: "r1", text: "XX" }));
    expect(messagesStore.getState().messages).toBe(before);
    dispatch(fromClient("u2", "c2", { type: "chunk", messageId: "r1", text: "lo" }));
    expect(byId("r1")?.text).toBe("Hello");
  });

  it("gathers chunks that come faster than the redraw pace, and lets nothing overtake them", () => {
    vi.useFakeTimers({ now: kNow });
    try {
      messagesStore.setState({ messages: { p1: [msg({ id: "r1", status: "streaming" }), msg({ id: "r2", status: "streaming" })] } });
      const dispatch = createMessageDispatcher("p1", { channel, isDesktop: true, ownConnectionId: () => "own-conn", hints, pipeline, chunkIntervalMs: 200 });
      const chunk = (messageId: string, text: string) => dispatch(fromClient("u2", "c2", { type: "chunk", messageId, text }));
      chunk("r1", "a");
      expect(byId("r1")?.text).toBe("a");
      chunk("r1", "b");
      expect(byId("r1")?.text).toBe("a");
      // Another reply's first words go out at once, with what waited before them.
      chunk("r2", "x");
      chunk("r1", "c");
      expect([byId("r1")?.text, byId("r2")?.text]).toEqual(["ab", "x"]);
      vi.advanceTimersByTime(200);
      expect([byId("r1")?.text, byId("r2")?.text]).toEqual(["abc", "x"]);

      // A delivery failure right behind a chunk still sees the whole text.
      chunk("r1", "d");
      dispatch(fromClient("u2", "c2", { type: "error", messageId: "r1", text: "could not store", isAgentMessage: true }));
      expect(byId("r1")).toMatchObject({ text: "abcd\n\n---\n_could not store_", status: "error" });
      vi.advanceTimersByTime(1000);
      expect(byId("r1")?.text).toBe("abcd\n\n---\n_could not store_");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("final replies", () => {
  const reply = (patch: Record<string, unknown>) =>
    stored({ type: "response", messageId: "r1", fromUsername: "Builder", text: "Done.", isAgentMessage: true, agentId: "ag1", parentMessageId: "m1", ...patch });

  it("replace the streaming placeholder and reach the pipeline when an agent wrote text", () => {
    messagesStore.setState({ messages: { p1: [msg({ id: "r1", text: "Do", status: "streaming" })] } });
    dispatcher()(fromService(reply({})));
    expect(list()).toEqual([msg({ id: "r1", senderName: "Builder", text: "Done.", status: "done", timestamp: "2024-05-01T11:30:00.000Z", parentMessageId: "m1", agentId: "ag1" })]);
    expect(agent).toMatchObject([{ projectId: "p1", channel, senderId: "u2", payload: { messageId: "r1" } }]);
  });

  it.each([
    ["an empty reply", reply({ text: "" }), "done"],
    ["a reply not written by an agent", reply({ isAgentMessage: false }), "done"],
    ["the service's error", reply({ type: "error", text: "Agent failed" }), "error"],
  ])("keep %s from the pipeline", (_name, data, status) => {
    dispatcher()(fromService(data));
    expect(byId("r1")?.status).toBe(status);
    expect(agent).toEqual([]);
  });

  it.each([
    ["its typing notice", fromClient("u3", "c3", { type: "typing", messageId: "t1", responseId: "r1", fromUsername: "Builder", parentMessageId: "m1" })],
    ["its stored \"Not run\" answer", fromService(reply({ type: "error", text: "Not run: Cy declined this request on their machine." }))],
  ])("clear what the mention waited for from that agent only, on %s", (_name, message) => {
    const notices = waitNoticesStore.getState();
    notices.add("m1", { agentName: "Builder", hostName: "Cy" });
    notices.add("m1", { agentName: "Writer", hostName: "Cy" });
    notices.add("m2", { agentName: "Builder", hostName: "Cy" });
    dispatcher()(message);
    expect(waitNoticesStore.getState().byMessage).toEqual({ m1: [{ agentName: "Writer", hostName: "Cy" }], m2: [{ agentName: "Builder", hostName: "Cy" }] });
  });

  it("keep the local time when the publication has none", () => {
    messagesStore.setState({ messages: { p1: [msg({ id: "r1", status: "streaming" })] } });
    dispatcher()(fromService(reply({ createdAt: undefined })));
    expect(byId("r1")?.timestamp).toBe("2024-05-01T11:00:00.000Z");
  });
});

describe("a host's delivery failure", () => {
  const failure = { type: "error", messageId: "r1", fromUsername: "Builder", agentName: "Builder", text: "could not store", agentId: "ag1", isAgentMessage: true, parentMessageId: "m1" };

  it.each([
    ["a partial reply", "Half an answer", "Half an answer\n\n---\n_could not store_"],
    ["an empty reply", "", "could not store"],
  ])("marks %s failed with the host's text", (_name, text, expected) => {
    messagesStore.setState({ messages: { p1: [msg({ id: "r1", text, status: "streaming" })] } });
    dispatcher()(fromClient("u2", "c2", failure));
    expect(byId("r1")).toMatchObject({ text: expected, status: "error" });
  });

  it.each([
    ["a reply already done", msg({ id: "r1", text: "Final", status: "done" }), fromClient("u2", "c2", failure)],
    ["its own echo", msg({ id: "r1", text: "Half", status: "streaming" }), fromOwnConnection(failure)],
    ["an unknown reply", msg({ id: "r9", text: "Half", status: "streaming" }), fromClient("u2", "c2", failure)],
  ])("ignores %s", (_name, local, message) => {
    messagesStore.setState({ messages: { p1: [local] } });
    const before = messagesStore.getState().messages;
    dispatcher()(message);
    expect(messagesStore.getState().messages).toBe(before);
  });
});
