// A member driven from Node, as a script or another client would be: posts
// through the REST API with the member's own session and listens on the
// project channels with the realtime client library, present in each, so the
// service and the other clients see it as they see a page.
import { buildPresenceData } from "../../ui/realtime/presenceData.ts";
import { realtimeClient } from "./realtime.ts";
import { call, type Account } from "./service.ts";

export interface NodeMember {
  who: Account;
  // Posts a message; resolves with the moment it was sent and the status.
  post(projectId: string, text: string): Promise<{ sentAt: number; status: number }>;
  // When the reply text matching `pattern`'s first capture `key` first arrived,
  // and the service's stamp of the message that completed it.
  firstSeen(key: string): number | undefined;
  firstStamped(key: string): number | undefined;
  // Realtime messages received, per whole second since the epoch.
  perSecond: Map<number, number>;
  close(): void;
}

interface ChannelMessage {
  name: string;
  timestamp?: number;
  data: { type?: string; text?: string; messageId?: string };
}

// `pattern` picks the key out of a reply's text so far (its first capture).
export async function nodeMember(who: Account, projectIds: string[], pattern: RegExp): Promise<NodeMember> {
  const client = realtimeClient(who);
  const seen = new Map<string, number>();
  const stamped = new Map<string, number>();
  const perSecond = new Map<number, number>();
  // A reply's text so far, until its key is found; then only that it was found.
  const texts = new Map<string, string>();
  const found = new Set<string>();
  const onMessage = (m: ChannelMessage): void => {
    const at = Date.now();
    const second = Math.floor(at / 1000);
    perSecond.set(second, (perSecond.get(second) ?? 0) + 1);
    const { type, text, messageId } = m.data ?? {};
    if (m.name !== "message" || type !== "chunk" || !messageId || !text || found.has(messageId)) return;
    const so = (texts.get(messageId) ?? "") + text;
    const key = pattern.exec(so)?.[1];
    if (key === undefined) {
      texts.set(messageId, so);
      return;
    }
    texts.delete(messageId);
    found.add(messageId);
    if (!seen.has(key)) seen.set(key, at);
    if (!stamped.has(key) && m.timestamp !== undefined) stamped.set(key, m.timestamp);
  };
  for (const projectId of projectIds) {
    const channel = client.channels.get(`tovanix:project:${projectId}`) as unknown as {
      attach(): Promise<unknown>;
      subscribe(listener: (m: ChannelMessage) => void): Promise<unknown>;
      presence: { enter(data: unknown): Promise<void> };
    };
    await channel.subscribe(onMessage);
    await channel.presence.enter(buildPresenceData(who.userId, who.username, projectId, [], ""));
  }
  return {
    who,
    post: async (projectId, text) => {
      const sentAt = Date.now();
      const res = await call(who.token, "POST", `/api/projects/${projectId}/messages`, { text });
      return { sentAt, status: res.status };
    },
    firstSeen: (key) => seen.get(key),
    firstStamped: (key) => stamped.get(key),
    perSecond,
    close: () => client.close(),
  };
}
