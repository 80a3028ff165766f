// One realtime client connection: checks its token, answers its protocol
// messages and delivers what the hub fans out to it, in its own wire format.
import { randomBytes } from "node:crypto";
import { performance } from "node:perf_hooks";
import type { WebSocket } from "ws";
import {
  Action,
  Errors,
  Flag,
  PresenceAction,
  type ChannelMessage,
  type ErrorInfo,
  type PresenceMember,
  type ProtocolMessage,
} from "./protocol.ts";
import { decodeFrame, encodeFrame, encodeOutbound, normalizeInbound, type WireFormat } from "./codec.ts";
import { parseRewind, type Hub, type Subscriber } from "./hub.ts";
import { allows, type Operation, type RealtimeToken, type TokenRegistry } from "./tokens.ts";

export interface ConnectionDeps {
  hub: Hub;
  tokens: TokenRegistry;
  now: () => number;
  // The service's own check on top of the token: the user still belongs to
  // the project the channel is for.
  stillPermitted: (clientId: string, channel: string) => boolean;
  heartbeatIntervalMs: number;
  // A connection from which nothing (no frame, no pong) has come for this
  // long is dropped. More than a heartbeat interval: an idle client sends
  // nothing but its answers to the pings.
  deadPeerTimeoutMs: number;
  log: (line: string) => void;
}

const kMaxMessageSize = 64 * 1024;
const kConnectionStateTtlMs = 120_000;
// Ask for a new token this long before the current one expires (or half
// way through a shorter life).
const kReauthLeadMs = 30_000;

function newConnectionId(): string {
  return randomBytes(8).toString("base64url").replace(/[-_]/g, "x");
}

function opFlags(token: RealtimeToken, channel: string): number {
  let f = 0;
  if (allows(token.capability, channel, "publish")) f |= Flag.PUBLISH;
  if (allows(token.capability, channel, "subscribe")) f |= Flag.SUBSCRIBE;
  if (allows(token.capability, channel, "presence")) f |= Flag.PRESENCE | Flag.PRESENCE_SUBSCRIBE;
  return f;
}

export class RealtimeConnection implements Subscriber {
  readonly connectionId = newConnectionId();
  readonly echo: boolean;
  private readonly attached = new Set<string>();
  private readonly heartbeatTimer: NodeJS.Timeout;
  private expiryTimers: NodeJS.Timeout[] = [];
  // Silence is measured on the real clock: tests move the service's clock to
  // age messages, which must not make every peer look dead.
  private lastHeard = performance.now();
  private silenceTimer: NodeJS.Timeout | null = null;
  private closed = false;

  constructor(
    private readonly ws: WebSocket,
    private readonly format: WireFormat,
    private token: RealtimeToken,
    private readonly useHeartbeatFrames: boolean,
    echo: boolean,
    private readonly deps: ConnectionDeps,
  ) {
    this.echo = echo;
    ws.on("message", (raw: Buffer, isBinary: boolean) => {
      this.heard();
      this.onFrame(isBinary ? raw : raw.toString("utf8"));
    });
    ws.on("pong", () => this.heard());
    ws.on("ping", () => this.heard());
    ws.on("close", () => this.teardown());
    ws.on("error", () => this.teardown());
    this.heartbeatTimer = setInterval(() => this.heartbeat(), deps.heartbeatIntervalMs);
    this.heartbeatTimer.unref();
    this.watchSilence();
    this.scheduleExpiry();
    this.send({
      action: Action.CONNECTED,
      connectionId: this.connectionId,
      connectionDetails: this.connectionDetails(),
    });
    deps.log(`[realtime] ${this.connectionId} connected as ${token.clientId} (${format})`);
  }

  get clientId(): string {
    return this.token.clientId;
  }

  private connectionDetails(): Record<string, unknown> {
    return {
      clientId: this.token.clientId,
      connectionKey: `${this.connectionId}!${randomBytes(6).toString("hex")}`,
      maxMessageSize: kMaxMessageSize,
      maxFrameSize: kMaxMessageSize * 4,
      maxInboundRate: 1000,
      maxIdleInterval: this.deps.heartbeatIntervalMs,
      connectionStateTtl: kConnectionStateTtlMs,
      serverId: "tovanix-devserver",
    };
  }

  private send(msg: ProtocolMessage): void {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    this.ws.send(encodeFrame(msg, this.format));
  }

  // A ping on every connection, whatever it asked for: browsers and Node's
  // ws answer pings by themselves, so the pong shows the peer is still there.
  // Clients that asked for heartbeats get the protocol frame as well.
  private heartbeat(): void {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    this.ws.ping();
    if (this.useHeartbeatFrames) this.send({ action: Action.HEARTBEAT });
  }

  private heard(): void {
    this.lastHeard = performance.now();
  }

  // A peer whose process is stopped (a laptop asleep) keeps its TCP
  // connection open but answers nothing; like Ably, drop it, so its presence
  // members leave. One timer, re-armed for the rest of the limit when
  // something was heard meanwhile. The check waits for the I/O already
  // pending, so a pong that came in while this process was busy counts.
  private watchSilence(): void {
    if (this.closed) return;
    const silentMs = performance.now() - this.lastHeard;
    const limitMs = this.deps.deadPeerTimeoutMs;
    if (silentMs >= limitMs) {
      this.ws.terminate();
      this.teardown(`dropped: nothing heard for ${Math.round(silentMs)} ms`);
      return;
    }
    this.silenceTimer = setTimeout(() => setImmediate(() => this.watchSilence()), limitMs - silentMs);
    this.silenceTimer.unref();
  }

  private scheduleExpiry(): void {
    for (const t of this.expiryTimers) clearTimeout(t);
    const left = this.token.expires - this.deps.now();
    const lead = Math.min(kReauthLeadMs, (this.token.expires - this.token.issued) / 2);
    const ask = setTimeout(() => this.send({ action: Action.AUTH }), Math.max(0, left - lead));
    const end = setTimeout(() => this.fail(Action.DISCONNECTED, Errors.tokenExpired()), Math.max(0, left));
    ask.unref();
    end.unref();
    this.expiryTimers = [ask, end];
  }

  private fail(action: number, error: ErrorInfo): void {
    this.send({ action, error });
    this.ws.close();
    this.teardown();
  }

  private teardown(how = "closed"): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.heartbeatTimer);
    if (this.silenceTimer !== null) clearTimeout(this.silenceTimer);
    for (const t of this.expiryTimers) clearTimeout(t);
    this.deps.hub.disconnect(this.connectionId);
    this.attached.clear();
    this.deps.log(`[realtime] ${this.connectionId} ${how}`);
  }

  private permitted(channel: string, op: Operation): boolean {
    return allows(this.token.capability, channel, op) && this.deps.stillPermitted(this.token.clientId, channel);
  }

  private onFrame(raw: Buffer | string): void {
    let msg: ProtocolMessage;
    try {
      msg = decodeFrame(raw, this.format);
    } catch {
      this.fail(Action.ERROR, Errors.badRequest("Malformed protocol message"));
      return;
    }
    switch (msg.action) {
      case Action.HEARTBEAT:
        this.send(msg.id === undefined ? { action: Action.HEARTBEAT } : { action: Action.HEARTBEAT, id: msg.id });
        return;
      case Action.CLOSE:
        this.send({ action: Action.CLOSED });
        this.ws.close();
        this.teardown();
        return;
      case Action.DISCONNECT:
        this.send({ action: Action.DISCONNECTED });
        this.ws.close();
        this.teardown();
        return;
      case Action.ATTACH:
        this.onAttach(msg);
        return;
      case Action.DETACH:
        this.onDetach(msg);
        return;
      case Action.MESSAGE:
        this.onMessage(msg);
        return;
      case Action.PRESENCE:
        this.onPresenceFrame(msg);
        return;
      case Action.SYNC:
        if (msg.channel && this.attached.has(msg.channel)) this.sendSync(msg.channel, this.deps.hub.attach(msg.channel, this).members);
        return;
      case Action.AUTH:
        this.onAuth(msg);
        return;
      default:
        this.deps.log(`[realtime] ${this.connectionId} ignored action ${msg.action}`);
    }
  }

  private onAttach(msg: ProtocolMessage): void {
    const channel = msg.channel;
    if (typeof channel !== "string" || channel === "") {
      this.fail(Action.ERROR, Errors.badRequest("ATTACH without a channel"));
      return;
    }
    if (!this.permitted(channel, "subscribe")) {
      this.send({ action: Action.ERROR, channel, error: Errors.channelDenied(channel, "subscribe") });
      return;
    }
    const params = msg.params ?? {};
    const rewind = params.rewind === undefined ? null : parseRewind(String(params.rewind));
    if (params.rewind !== undefined && rewind === null) {
      this.send({ action: Action.ERROR, channel, error: Errors.badRequest(`Invalid rewind value "${params.rewind}"`) });
      return;
    }
    const wasAttached = this.attached.has(channel);
    const { members, channelSerial } = this.deps.hub.attach(channel, this);
    this.attached.add(channel);
    const backlog = rewind && !wasAttached ? this.deps.hub.backlog(channel, rewind) : [];
    let flags = opFlags(this.token, channel);
    if (members.length > 0) flags |= Flag.HAS_PRESENCE;
    if (backlog.length > 0) flags |= Flag.HAS_BACKLOG;
    const attached: ProtocolMessage = { action: Action.ATTACHED, channel, channelSerial, flags };
    if (Object.keys(params).length > 0) attached.params = params;
    this.send(attached);
    if (members.length > 0) this.sendSync(channel, members);
    for (const m of backlog) this.onMessages(channel, [m], channelSerial);
  }

  private sendSync(channel: string, members: PresenceMember[]): void {
    this.send({
      action: Action.SYNC,
      channel,
      // An empty cursor after the colon ends the sync in one frame.
      channelSerial: `${randomBytes(4).toString("hex")}:`,
      presence: members.map((m) => this.presenceWire({ ...m, action: PresenceAction.PRESENT })),
    });
  }

  private onDetach(msg: ProtocolMessage): void {
    const channel = msg.channel ?? "";
    this.deps.hub.detach(channel, this.connectionId);
    this.attached.delete(channel);
    this.send({ action: Action.DETACHED, channel });
  }

  private ack(msgSerial: number): void {
    this.send({ action: Action.ACK, msgSerial, count: 1 });
  }

  private nack(msgSerial: number, error: ErrorInfo): void {
    this.send({ action: Action.NACK, msgSerial, count: 1, error });
  }

  private onMessage(msg: ProtocolMessage): void {
    const serial = typeof msg.msgSerial === "number" ? msg.msgSerial : -1;
    const channel = msg.channel ?? "";
    if (!this.permitted(channel, "publish")) {
      this.nack(serial, Errors.channelDenied(channel, "publish"));
      return;
    }
    const items = Array.isArray(msg.messages) ? msg.messages : [];
    const now = this.deps.now();
    const out: ChannelMessage[] = [];
    for (const [i, item] of items.entries()) {
      if (item.clientId !== undefined && item.clientId !== this.clientId) {
        this.nack(serial, Errors.clientIdMismatch());
        return;
      }
      out.push({
        id: typeof item.id === "string" ? item.id : `${this.connectionId}:${serial}:${i}`,
        name: typeof item.name === "string" ? item.name : undefined,
        ...normalizeInbound(item.data, item.encoding),
        extras: item.extras,
        clientId: this.clientId,
        connectionId: this.connectionId,
        timestamp: now,
      });
    }
    if (out.length > 0) this.deps.hub.publish(channel, out);
    this.ack(serial);
  }

  private onPresenceFrame(msg: ProtocolMessage): void {
    const serial = typeof msg.msgSerial === "number" ? msg.msgSerial : -1;
    const channel = msg.channel ?? "";
    if (!this.permitted(channel, "presence")) {
      this.nack(serial, Errors.channelDenied(channel, "presence"));
      return;
    }
    if (!this.attached.has(channel)) {
      this.nack(serial, Errors.notAttached(channel));
      return;
    }
    const items = Array.isArray(msg.presence) ? msg.presence : [];
    const valid = new Set<number>([PresenceAction.ENTER, PresenceAction.LEAVE, PresenceAction.UPDATE]);
    for (const item of items) {
      if (item.clientId !== undefined && item.clientId !== this.clientId) {
        this.nack(serial, Errors.presenceClientIdMismatch());
        return;
      }
      if (typeof item.action !== "number" || !valid.has(item.action)) {
        this.nack(serial, Errors.badRequest("Presence action must be enter, update or leave"));
        return;
      }
    }
    const now = this.deps.now();
    for (const [i, item] of items.entries()) {
      this.deps.hub.presence(channel, {
        id: `${this.connectionId}:${serial}:${i}`,
        action: item.action as number,
        clientId: this.clientId,
        connectionId: this.connectionId,
        ...normalizeInbound(item.data, item.encoding),
        timestamp: now,
      });
    }
    this.ack(serial);
  }

  private onAuth(msg: ProtocolMessage): void {
    const found = this.deps.tokens.lookup(msg.auth?.accessToken ?? "");
    if (found === "unknown" || found === "expired") {
      this.fail(Action.ERROR, found === "unknown" ? Errors.tokenUnknown() : Errors.tokenExpired());
      return;
    }
    if (found.clientId !== this.token.clientId) {
      this.fail(Action.ERROR, Errors.clientIdMismatch());
      return;
    }
    this.token = found;
    this.scheduleExpiry();
    this.send({ action: Action.CONNECTED, connectionId: this.connectionId, connectionDetails: this.connectionDetails() });
    // Channels the new token no longer grants are detached, as Ably does.
    for (const channel of [...this.attached]) {
      if (this.permitted(channel, "subscribe")) continue;
      this.deps.hub.detach(channel, this.connectionId);
      this.attached.delete(channel);
      this.send({ action: Action.DETACHED, channel, error: Errors.channelDenied(channel, "subscribe") });
    }
  }

  // Hub callbacks.
  onMessages(channel: string, messages: ChannelMessage[], channelSerial: string): void {
    if (!this.attached.has(channel)) return;
    this.send({
      action: Action.MESSAGE,
      channel,
      channelSerial,
      id: messages[0]?.id.replace(/:\d+$/, ""),
      timestamp: messages[0]?.timestamp,
      messages: messages.map((m) => this.messageWire(m)),
    });
  }

  onPresence(channel: string, members: PresenceMember[], channelSerial: string): void {
    if (!this.attached.has(channel)) return;
    this.send({ action: Action.PRESENCE, channel, channelSerial, presence: members.map((m) => this.presenceWire(m)) });
  }

  private messageWire(m: ChannelMessage): Record<string, unknown> {
    const wire: Record<string, unknown> = { id: m.id, timestamp: m.timestamp };
    if (m.name !== undefined) wire.name = m.name;
    if (m.clientId !== undefined) wire.clientId = m.clientId;
    // Service publications carry no connection id either; the client must not
    // fill one in from the frame, so the frame carries none for them.
    if (m.connectionId !== undefined) wire.connectionId = m.connectionId;
    if (m.extras !== undefined) wire.extras = m.extras;
    return { ...wire, ...encodeOutbound({ data: m.data, encoding: m.encoding }, this.format) };
  }

  private presenceWire(m: PresenceMember): Record<string, unknown> {
    return {
      id: m.id,
      action: m.action,
      clientId: m.clientId,
      connectionId: m.connectionId,
      timestamp: m.timestamp,
      ...encodeOutbound({ data: m.data, encoding: m.encoding }, this.format),
    };
  }
}
