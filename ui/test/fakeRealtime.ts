// An in-memory realtime client for manager tests: channels with presence
// members, and a log of what the manager did.
import type { PresenceMember } from "../realtime/onlineList.ts";
import type { RealtimeMessage, RealtimeChannel, RealtimeClient } from "../realtime/realtimeTypes.ts";

export interface FakeChannel extends RealtimeChannel {
  members: PresenceMember[];
  entered: unknown[];
  presenceListeners: Array<() => void>;
  messageListeners: Array<(m: RealtimeMessage) => void>;
  namedListeners: Map<string, Array<(m: RealtimeMessage) => void>>;
  options: { rewind?: string } | undefined;
  left: boolean;
  // Every publish, in order; `publishResult` decides how each one ends.
  published: Array<{ name: string; data: unknown }>;
  publishResult: (name: string, data: unknown) => Promise<void>;
  // Hands a message to every subscriber, as the realtime service would.
  deliver(message: RealtimeMessage): void;
}

export interface FakeRealtime extends RealtimeClient {
  channels: Map<string, FakeChannel>;
  log: string[];
  reauthorizeResult: () => Promise<void>;
}

export function fakeRealtime(): FakeRealtime {
  const channels = new Map<string, FakeChannel>();
  const log: string[] = [];
  const client: FakeRealtime = {
    channels,
    log,
    reauthorizeResult: () => Promise.resolve(),
    channel(name, options) {
      let ch = channels.get(name);
      if (ch) return ch;
      const created: FakeChannel = {
        name,
        members: [],
        entered: [],
        presenceListeners: [],
        messageListeners: [],
        namedListeners: new Map(),
        options,
        left: false,
        published: [],
        publishResult: () => Promise.resolve(),
        deliver: (message) => {
          for (const l of created.messageListeners) l(message);
          for (const l of created.namedListeners.get(message.name ?? "") ?? []) l(message);
        },
        presence: {
          enter: async (data) => {
            log.push(`enter ${name}`);
            created.entered.push(data);
          },
          update: async (data) => {
            log.push(`update ${name}`);
            created.entered.push(data);
          },
          leave: async () => {
            log.push(`leave ${name}`);
            created.left = true;
          },
          get: async () => created.members,
          subscribe: (_events, listener) => void created.presenceListeners.push(listener),
          unsubscribe: () => void (created.presenceListeners = []),
        },
        subscribe: (listener) => void created.messageListeners.push(listener),
        subscribeName: (n, listener) => void created.namedListeners.set(n, [...(created.namedListeners.get(n) ?? []), listener]),
        unsubscribe: () => {
          created.messageListeners = [];
          created.namedListeners.clear();
        },
        publish: (name, data) => {
          created.published.push({ name, data });
          return created.publishResult(name, data);
        },
      };
      ch = created;
      channels.set(name, ch);
      return ch;
    },
    reauthorize: () => {
      log.push("reauthorize");
      return client.reauthorizeResult();
    },
    connectionId: () => "fake-connection",
    close: () => void log.push("close"),
  };
  return client;
}
