// Another member's realtime client in the test process (the ably client the UI
// installs), publishing on a project channel as that member's desktop would.
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { endpointOptions } from "../../ui/realtime/ablyOptions.ts";
import { apiUrl, type Account } from "./service.ts";

export interface AblyMessage {
  name: string;
  data: { type?: string; text?: string; messageId?: string };
  timestamp: number;
}

interface AblyChannel {
  attach(): Promise<unknown>;
  publish(name: string, data: unknown): Promise<void>;
  subscribe(listener: (m: AblyMessage) => void): Promise<unknown>;
}

interface AblyRealtime {
  channels: { get(name: string): AblyChannel };
  close(): void;
}

const uiRequire = createRequire(resolve(import.meta.dirname, "../../ui/package.json"));
const Ably = uiRequire("ably") as { Realtime: new (options: object) => AblyRealtime };

export interface AgentReplyStream {
  replyId: string;
  // One piece of the reply, as a chunk batch.
  chunk(text: string): Promise<void>;
  close(): void;
}

// Starts a reply of `agentName` hosted on `member`'s machine: the typing notice
// that makes every client show a streaming bubble.
// A realtime client signed in as `member`.
export function realtimeClient(member: Account): AblyRealtime {
  return new Ably.Realtime({
    authUrl: `${apiUrl()}/api/ably/token`,
    authMethod: "POST",
    authHeaders: { Authorization: `Bearer ${member.token}` },
    clientId: member.userId,
    ...endpointOptions(apiUrl()),
    logLevel: 0,
  });
}

export async function streamAgentReply(member: Account, projectId: string, agentName: string): Promise<AgentReplyStream> {
  const client = realtimeClient(member);
  const channel = client.channels.get(`tovanix:project:${projectId}`);
  await channel.attach();
  const replyId = crypto.randomUUID();
  const from = { from: member.userId, fromUsername: agentName, agentName, projectId };
  await channel.publish("message", { type: "typing", ...from, text: "", messageId: crypto.randomUUID(), responseId: replyId });
  return {
    replyId,
    chunk: (text) => channel.publish("message", { type: "chunk", ...from, text, messageId: replyId }),
    close: () => client.close(),
  };
}
