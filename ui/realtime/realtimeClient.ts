// The one realtime client of the page, on the ably library, authenticated
// with tokens from the service's token URL.
import * as Ably from "ably";
import { ABLY_ENDPOINT } from "../platform/buildConfig.ts";
import { endpointOptions } from "./ablyOptions.ts";
import type { RealtimeMessage, PresenceEvent, RealtimeChannel, RealtimeClient } from "./realtimeTypes.ts";
import type { PresenceMember } from "./onlineList.ts";

let current: { ably: Ably.Realtime; client: RealtimeClient } | null = null;

const connectedListeners = new Set<() => void>();

// Called each time the page's realtime connection is made, first or again
// after a loss; returns the removal.
export function onRealtimeConnected(listener: () => void): () => void {
  connectedListeners.add(listener);
  return () => connectedListeners.delete(listener);
}

function adaptChannel(ch: Ably.RealtimeChannel): RealtimeChannel {
  return {
    name: ch.name,
    presence: {
      enter: (data) => ch.presence.enter(data),
      update: (data) => ch.presence.update(data),
      leave: () => ch.presence.leave(),
      get: async () => (await ch.presence.get()) as PresenceMember[],
      subscribe: (events: PresenceEvent[], listener) => {
        void ch.presence.subscribe(events, () => listener()).catch(() => {});
      },
      unsubscribe: () => ch.presence.unsubscribe(),
    },
    subscribe: (listener) => {
      void ch.subscribe((m: Ably.InboundMessage) => listener(m as RealtimeMessage)).catch(() => {});
    },
    subscribeName: (name, listener) => {
      void ch.subscribe(name, (m: Ably.InboundMessage) => listener(m as RealtimeMessage)).catch(() => {});
    },
    unsubscribe: () => ch.unsubscribe(),
    publish: async (name, data) => {
      await ch.publish(name, data);
    },
  };
}

function adaptClient(ably: Ably.Realtime): RealtimeClient {
  return {
    channel: (name, options) => adaptChannel(ably.channels.get(name, options?.rewind ? { params: { rewind: options.rewind } } : undefined)),
    reauthorize: async () => {
      await ably.auth.authorize();
    },
    connectionId: () => ably.connection.id ?? null,
    close: () => ably.close(),
  };
}

// Closes any existing client, then connects a new one for this user. The
// session token is read once, now.
export function createRealtimeClient(baseUrl: string, userId: string, tokenSource: () => string | null): RealtimeClient {
  closeRealtimeClient();
  const token = tokenSource() ?? "";
  const ably = new Ably.Realtime({
    authUrl: `${baseUrl}/api/ably/token`,
    authMethod: "POST",
    authHeaders: { Authorization: `Bearer ${token}` },
    clientId: userId,
    ...endpointOptions(ABLY_ENDPOINT),
    // A lost connection is tried again after 3 s (growing to 6 s) instead of
    // the library's 15 s, so members see each other again within seconds of
    // the service coming back.
    disconnectedRetryTimeout: 3000,
    logLevel: 1,
  });
  ably.connection.on("connected", () => {
    for (const listener of connectedListeners) listener();
  });
  current = { ably, client: adaptClient(ably) };
  return current.client;
}

export function currentRealtimeClient(): RealtimeClient | null {
  return current?.client ?? null;
}

export function closeRealtimeClient(): void {
  if (!current) return;
  const { ably } = current;
  current = null;
  ably.close();
}
