// Frame and payload encoding for the two wire formats: JSON text frames and
// MessagePack binary frames. Binary payloads travel raw in MessagePack and as
// base64 (an extra "base64" step in `encoding`) in JSON.
import { decode as msgpackDecode, encode as msgpackEncode } from "@msgpack/msgpack";
import type { ProtocolMessage } from "./protocol.ts";

export type WireFormat = "json" | "msgpack";

export function parseFormat(value: string | null): WireFormat | null {
  if (value === null || value === "" || value === "json") return "json";
  if (value === "msgpack") return "msgpack";
  return null;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v) && !(v instanceof Uint8Array);
}

export function decodeFrame(raw: Buffer | string, format: WireFormat): ProtocolMessage {
  const value: unknown =
    format === "json"
      ? JSON.parse(typeof raw === "string" ? raw : raw.toString("utf8"))
      : msgpackDecode(typeof raw === "string" ? Buffer.from(raw) : raw);
  if (!isRecord(value) || typeof value.action !== "number") {
    throw new Error("frame is not a protocol message");
  }
  return value as unknown as ProtocolMessage;
}

export function encodeFrame(msg: ProtocolMessage, format: WireFormat): string | Uint8Array {
  if (format === "json") return JSON.stringify(msg);
  return msgpackEncode(msg, { ignoreUndefined: true });
}

export interface Payload {
  data?: unknown;
  encoding?: string;
}

// Strips a trailing base64 step so the hub holds bytes, whatever format the
// publisher used.
export function normalizeInbound(data: unknown, encoding: unknown): Payload {
  let enc = typeof encoding === "string" && encoding !== "" ? encoding : undefined;
  let out: unknown = data;
  if (enc !== undefined && typeof out === "string") {
    const steps = enc.split("/");
    if (steps[steps.length - 1] === "base64") {
      out = new Uint8Array(Buffer.from(out, "base64"));
      steps.pop();
      enc = steps.length > 0 ? steps.join("/") : undefined;
    }
  }
  if (out instanceof Uint8Array && !(out instanceof Buffer)) out = new Uint8Array(out);
  return enc === undefined ? { data: out } : { data: out, encoding: enc };
}

export function encodeOutbound(payload: Payload, format: WireFormat): Payload {
  const { data, encoding } = payload;
  if (format === "json" && data instanceof Uint8Array) {
    return {
      data: Buffer.from(data).toString("base64"),
      encoding: encoding ? `${encoding}/base64` : "base64",
    };
  }
  return encoding === undefined ? { data } : { data, encoding };
}

// Service payloads are objects; they travel as JSON text like a client's.
export function servicePayload(value: unknown): Payload {
  if (typeof value === "string") return { data: value };
  return { data: JSON.stringify(value), encoding: "json" };
}
