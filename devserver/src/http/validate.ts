// Readers for JSON body fields: each either returns the typed value or throws
// the 400 envelope naming the field.
import { badRequest } from "./errors.ts";

export type Body = Record<string, unknown>;

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function reqString(body: Body, field: string, opts: { max?: number; trim?: boolean } = {}): string {
  const v = body[field];
  if (typeof v !== "string") throw badRequest(`${field} is required`, { field });
  const s = opts.trim === false ? v : v.trim();
  if (s === "") throw badRequest(`${field} must not be empty`, { field });
  if (opts.max !== undefined && s.length > opts.max) throw badRequest(`${field} is too long (max ${opts.max})`, { field });
  return s;
}

export function optString(body: Body, field: string, opts: { max?: number } = {}): string | undefined {
  const v = body[field];
  if (v === undefined) return undefined;
  if (v !== null && typeof v !== "string") throw badRequest(`${field} must be a string`, { field });
  if (v === null) return undefined;
  if (opts.max !== undefined && v.length > opts.max) throw badRequest(`${field} is too long (max ${opts.max})`, { field });
  return v;
}

// Distinguishes "absent" (undefined) from "cleared" (null).
export function nullableString(body: Body, field: string): string | null | undefined {
  const v = body[field];
  if (v === undefined || v === null) return v;
  if (typeof v !== "string") throw badRequest(`${field} must be a string or null`, { field });
  return v;
}

export function optBool(body: Body, field: string): boolean | undefined {
  const v = body[field];
  if (v === undefined) return undefined;
  if (typeof v !== "boolean") throw badRequest(`${field} must be a boolean`, { field });
  return v;
}

export function optNumber(body: Body, field: string): number | undefined {
  const v = body[field];
  if (v === undefined) return undefined;
  if (typeof v !== "number" || !Number.isFinite(v)) throw badRequest(`${field} must be a number`, { field });
  return v;
}

export function oneOf<T extends string>(value: string | undefined, allowed: readonly T[], field: string): T | undefined {
  if (value === undefined) return undefined;
  if (!(allowed as readonly string[]).includes(value)) {
    throw badRequest(`${field} must be one of ${allowed.join(", ")}`, { field });
  }
  return value as T;
}

export function queryInt(q: URLSearchParams, name: string, def: number, min: number, max: number): number {
  const raw = q.get(name);
  if (raw === null || raw === "") return def;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < min || n > max) throw badRequest(`${name} must be an integer from ${min} to ${max}`, { field: name });
  return n;
}
