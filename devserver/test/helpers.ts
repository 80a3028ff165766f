// Shared test fixtures: a devserver on a random loopback port with a
// movable clock, accounts, REST calls and real ably clients.
import * as Ably from "ably";
import { startDevServer, type DevServer, type DevServerOptions } from "../src/server.ts";

export interface TestServer extends DevServer {
  // Moves the service's clock forward.
  advance(ms: number): void;
}

export type TestServerOptions = Pick<DevServerOptions, "heartbeatIntervalMs" | "deadPeerTimeoutMs" | "rewindCapMs" | "realtimeTokenTtlMs" | "log">;

export async function startTestServer(opts: TestServerOptions = {}): Promise<TestServer> {
  let offset = 0;
  const server = await startDevServer({ ...opts, host: "127.0.0.1", port: 0, now: () => Date.now() + offset });
  return Object.assign(server, { advance: (ms: number) => void (offset += ms) });
}

export interface Account {
  token: string;
  userId: string;
  username: string;
}

export interface ApiReply {
  status: number;
  body: Record<string, unknown>;
  headers: Headers;
}

export async function api(base: string, token: string | null, method: string, path: string, body?: unknown): Promise<ApiReply> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const res = await fetch(base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), redirect: "manual" });
  const text = await res.text();
  let parsed: Record<string, unknown> = {};
  if (text && (res.headers.get("content-type") ?? "").includes("application/json")) parsed = JSON.parse(text) as Record<string, unknown>;
  return { status: res.status, body: parsed, headers: res.headers };
}

let counter = 0;

export async function account(base: string, prefix = "user"): Promise<Account> {
  counter += 1;
  const username = `${prefix}${counter}_${process.pid}`;
  const password = "correct horse battery";
  const reg = await api(base, null, "POST", "/api/auth/register", { username, password, acceptTerms: true, termsVersion: "2026-10-29" });
  if (reg.status !== 201) throw new Error(`register failed: ${reg.status} ${JSON.stringify(reg.body)}`);
  const res = await api(base, null, "POST", "/api/auth/token", { username, password });
  return res.body as unknown as Account;
}

export async function project(base: string, owner: Account, name = "Test project"): Promise<string> {
  const res = await api(base, owner.token, "POST", "/api/projects", { name });
  if (res.status !== 201) throw new Error(`create project failed: ${res.status}`);
  return (res.body.project as { id: string }).id;
}

export async function addMember(base: string, admin: Account, projectId: string, who: Account): Promise<void> {
  const res = await api(base, admin.token, "POST", `/api/projects/${projectId}/members`, { username: who.username });
  if (res.status !== 201) throw new Error(`add member failed: ${res.status}`);
}

export async function registerAgent(base: string, who: Account, projectId: string, name: string): Promise<string> {
  const res = await api(base, who.token, "POST", "/api/me/agents", { name, provider: "claude", kind: "desktop", machineName: "test-box", projectId });
  if (res.status !== 200 && res.status !== 201) throw new Error(`register agent failed: ${res.status}`);
  return (res.body.data as { id: string }).id;
}

export async function agentKey(base: string, who: Account, agentId: string): Promise<string> {
  const res = await api(base, who.token, "POST", `/api/me/agents/${agentId}/keys`, { name: "Tovanix desktop" });
  if (res.status !== 201) throw new Error(`agent key failed: ${res.status}`);
  return (res.body.data as { key: string }).key;
}

export type Format = "json" | "msgpack";

export function realtime(server: DevServer, who: Account, format: Format = "msgpack", extra: Ably.ClientOptions = {}): Ably.Realtime {
  return new Ably.Realtime({
    authUrl: `${server.baseUrl}/api/ably/token`,
    authMethod: "POST",
    authHeaders: { Authorization: `Bearer ${who.token}` },
    clientId: who.userId,
    endpoint: server.host,
    port: server.port,
    tls: false,
    useBinaryProtocol: format === "msgpack",
    logLevel: 0,
    ...extra,
  });
}

export async function connected(client: Ably.Realtime): Promise<void> {
  await client.connection.once("connected");
}

// Resolves with the first `n` messages delivered to the listener.
export function collect<T>(subscribe: (fn: (m: T) => void) => void, n: number, timeoutMs = 5000): Promise<T[]> {
  return new Promise((resolve, reject) => {
    const got: T[] = [];
    const timer = setTimeout(() => reject(new Error(`got ${got.length} of ${n} before the time-out`)), timeoutMs);
    subscribe((m) => {
      got.push(m);
      if (got.length === n) {
        clearTimeout(timer);
        resolve(got);
      }
    });
  });
}

export const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

export function projectChannelName(projectId: string): string {
  return `tovanix:project:${projectId}`;
}

// The usual cast of access tests: a project's owner, a member of it, and an
// account outside it.
export interface ProjectCast {
  owner: Account;
  member: Account;
  outsider: Account;
  projectId: string;
}

export async function projectCast(base: string, prefix: string, name?: string): Promise<ProjectCast> {
  const owner = await account(base, `${prefix}owner`);
  const member = await account(base, `${prefix}member`);
  const outsider = await account(base, `${prefix}outsider`);
  const projectId = await project(base, owner, name);
  await addMember(base, owner, projectId, member);
  return { owner, member, outsider, projectId };
}
