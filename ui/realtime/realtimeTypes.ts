// The small surface of the realtime client that the manager and publishers
// use; the ably client is adapted to it, tests supply fakes.
import type { PresenceMember } from "./onlineList.ts";

export interface RealtimeMessage {
  name?: string;
  data?: unknown;
  clientId?: string;
  connectionId?: string;
  id?: string;
  timestamp?: number;
}

export type PresenceEvent = "enter" | "update" | "leave";

export interface RealtimePresence {
  enter(data: unknown): Promise<void>;
  update(data: unknown): Promise<void>;
  leave(): Promise<void>;
  get(): Promise<PresenceMember[]>;
  subscribe(events: PresenceEvent[], listener: () => void): void;
  unsubscribe(): void;
}

export interface RealtimeChannel {
  readonly name: string;
  presence: RealtimePresence;
  subscribe(listener: (message: RealtimeMessage) => void): void;
  subscribeName(name: string, listener: (message: RealtimeMessage) => void): void;
  unsubscribe(): void;
  publish(name: string, data: unknown): Promise<void>;
}

export interface RealtimeClient {
  channel(name: string, options?: { rewind?: string }): RealtimeChannel;
  reauthorize(): Promise<void>;
  // This client's current connection, to recognise its own publications.
  connectionId(): string | null;
  close(): void;
}
