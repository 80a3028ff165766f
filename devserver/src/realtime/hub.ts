// Channel state shared by all realtime connections: who is attached, recent
// history for rewind, and presence. No I/O: connections register callbacks.
import { randomBytes } from "node:crypto";
import { PresenceAction, type ChannelMessage, type PresenceMember } from "./protocol.ts";
import { servicePayload } from "./codec.ts";

export interface Subscriber {
  connectionId: string;
  echo: boolean;
  onMessages(channel: string, messages: ChannelMessage[], channelSerial: string): void;
  onPresence(channel: string, members: PresenceMember[], channelSerial: string): void;
}

// Attaching with rewind replays at most this far back.
export const kRetentionMs = 2 * 60 * 1000;
// Tests of a client away longer than the rewind may shorten it, down to this.
export const kMinRewindCapMs = 1000;

export function isRewindCap(v: unknown): v is number {
  return typeof v === "number" && Number.isInteger(v) && v >= kMinRewindCapMs && v <= kRetentionMs;
}

const kHistoryCap = 5000;

interface Channel {
  history: ChannelMessage[];
  presence: Map<string, PresenceMember>;
  subscribers: Map<string, Subscriber>;
  serial: number;
}

export type Rewind = { kind: "time"; ms: number } | { kind: "count"; n: number };

export function parseRewind(value: string): Rewind | null {
  const time = /^(\d+)(s|m)$/.exec(value);
  if (time) return { kind: "time", ms: Number(time[1]) * (time[2] === "m" ? 60_000 : 1000) };
  if (/^\d+$/.test(value)) return { kind: "count", n: Number(value) };
  return null;
}

export class Hub {
  private readonly channels = new Map<string, Channel>();
  // Observers of every publication, for logs and tests.
  private readonly taps: ((channel: string, m: ChannelMessage) => void)[] = [];
  // How far back a rewind replays at most (null: the whole retention).
  // History is still kept for the full retention, so lifting the cap brings
  // older messages back into reach.
  private rewindCapMs: number | null = null;

  constructor(private readonly now: () => number) {}

  setRewindCap(ms: number | null): void {
    if (ms !== null && !isRewindCap(ms)) {
      throw new RangeError(`a rewind cap is a whole number of milliseconds from ${kMinRewindCapMs} to ${kRetentionMs}`);
    }
    this.rewindCapMs = ms;
  }

  private channel(name: string): Channel {
    let ch = this.channels.get(name);
    if (!ch) {
      ch = { history: [], presence: new Map(), subscribers: new Map(), serial: 0 };
      this.channels.set(name, ch);
    }
    return ch;
  }

  private nextSerial(ch: Channel): string {
    ch.serial += 1;
    return `${this.now().toString(36)}-${ch.serial}`;
  }

  tap(fn: (channel: string, m: ChannelMessage) => void): () => void {
    this.taps.push(fn);
    return () => {
      const i = this.taps.indexOf(fn);
      if (i >= 0) this.taps.splice(i, 1);
    };
  }

  attach(name: string, sub: Subscriber): { members: PresenceMember[]; channelSerial: string } {
    const ch = this.channel(name);
    ch.subscribers.set(sub.connectionId, sub);
    return { members: [...ch.presence.values()], channelSerial: `${ch.serial}` };
  }

  isAttached(name: string, connectionId: string): boolean {
    return this.channels.get(name)?.subscribers.has(connectionId) ?? false;
  }

  // Messages within the rewind window that the rewind asks for.
  backlog(name: string, rewind: Rewind): ChannelMessage[] {
    const ch = this.channels.get(name);
    if (!ch) return [];
    const now = this.now();
    const kept = ch.history.filter((m) => now - m.timestamp <= (this.rewindCapMs ?? kRetentionMs));
    if (rewind.kind === "count") return rewind.n === 0 ? [] : kept.slice(-rewind.n);
    return kept.filter((m) => now - m.timestamp <= rewind.ms);
  }

  detach(name: string, connectionId: string): void {
    const ch = this.channels.get(name);
    if (!ch) return;
    this.leaveAll(name, ch, connectionId);
    ch.subscribers.delete(connectionId);
  }

  disconnect(connectionId: string): void {
    for (const name of this.channels.keys()) this.detach(name, connectionId);
  }

  publish(name: string, messages: ChannelMessage[]): void {
    const ch = this.channel(name);
    const serial = this.nextSerial(ch);
    ch.history.push(...messages);
    const cutoff = this.now() - kRetentionMs;
    while (ch.history.length > 0 && (ch.history.length > kHistoryCap || ch.history[0].timestamp < cutoff)) {
      ch.history.shift();
    }
    const origin = messages[0]?.connectionId;
    for (const sub of ch.subscribers.values()) {
      if (!sub.echo && sub.connectionId === origin) continue;
      sub.onMessages(name, messages, serial);
    }
    for (const m of messages) for (const t of this.taps) t(name, m);
  }

  // A service publication: no client id and no connection id.
  publishFromService(name: string, messageName: string, value: unknown): ChannelMessage {
    const m: ChannelMessage = {
      id: `svc-${randomBytes(9).toString("base64url")}:0`,
      name: messageName,
      timestamp: this.now(),
      ...servicePayload(value),
    };
    this.publish(name, [m]);
    return m;
  }

  // Applies enter, update or leave and fans the event out.
  presence(name: string, member: PresenceMember): void {
    const ch = this.channel(name);
    const key = `${member.connectionId}:${member.clientId}`;
    if (member.action === PresenceAction.LEAVE) {
      if (!ch.presence.delete(key)) return;
    } else {
      const action = member.action === PresenceAction.UPDATE && !ch.presence.has(key) ? PresenceAction.ENTER : member.action;
      ch.presence.set(key, { ...member, action: PresenceAction.PRESENT });
      member = { ...member, action };
    }
    const serial = this.nextSerial(ch);
    for (const sub of ch.subscribers.values()) sub.onPresence(name, [member], serial);
  }

  private leaveAll(name: string, ch: Channel, connectionId: string): void {
    for (const m of [...ch.presence.values()]) {
      if (m.connectionId !== connectionId) continue;
      this.presence(name, {
        ...m,
        action: PresenceAction.LEAVE,
        // An id not prefixed by the connection id marks the leave as the
        // service's own, which clients order by timestamp.
        id: `svc-leave-${randomBytes(6).toString("hex")}:0:0`,
        timestamp: this.now(),
      });
    }
  }

  // Who is present on a channel now, for the service's own reads.
  members(name: string): PresenceMember[] {
    return [...(this.channels.get(name)?.presence.values() ?? [])];
  }

  stats(): { channels: number; subscribers: number } {
    let subscribers = 0;
    for (const ch of this.channels.values()) subscribers += ch.subscribers.size;
    return { channels: this.channels.size, subscribers };
  }
}
