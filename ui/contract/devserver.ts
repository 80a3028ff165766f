// The devserver as a child process on a free loopback port, and the few
// REST calls that contract tests use to set up accounts and projects.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";

const kDevserverDir = fileURLToPath(new URL("../../devserver/", import.meta.url));
const kStartTimeoutMs = 30_000;
const kStopTimeoutMs = 5_000;
const kAddressLine = /^Tovanix devserver: (http:\/\/\S+)$/m;

export interface RunningDevserver {
  baseUrl: string;
  stop(): Promise<void>;
}

export function startDevserver(): Promise<RunningDevserver> {
  const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts", "--host", "127.0.0.1", "--port", "0", "--quiet"], {
    cwd: kDevserverDir,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));

  const stop = async (): Promise<void> => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), kStopTimeoutMs);
    await exited;
    clearTimeout(timer);
  };

  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const fail = (why: string): void => {
      clearTimeout(timer);
      void stop();
      reject(new Error(`devserver did not start: ${why}\n${err}`));
    };
    const timer = setTimeout(() => fail("no address printed in time"), kStartTimeoutMs);
    child.stderr.setEncoding("utf8").on("data", (chunk: string) => void (err += chunk));
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => {
      out += chunk;
      const found = kAddressLine.exec(out);
      if (!found?.[1]) return;
      clearTimeout(timer);
      child.stdout.resume();
      resolve({ baseUrl: found[1], stop });
    });
    child.once("error", (e) => fail(e.message));
    child.once("exit", (code, signal) => fail(`exited with ${code ?? signal}`));
  });
}

export interface Account {
  token: string;
  userId: string;
  username: string;
}

export interface ApiReply {
  status: number;
  body: Record<string, unknown>;
}

export async function api(baseUrl: string, token: string | null, method: string, path: string, body?: unknown): Promise<ApiReply> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const res = await fetch(baseUrl + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  let parsed: Record<string, unknown> = {};
  if (text && (res.headers.get("content-type") ?? "").includes("application/json")) parsed = JSON.parse(text) as Record<string, unknown>;
  return { status: res.status, body: parsed };
}

async function expectStatus(reply: Promise<ApiReply>, status: number, what: string): Promise<ApiReply> {
  const r = await reply;
  if (r.status !== status) throw new Error(`${what} failed: ${r.status} ${JSON.stringify(r.body)}`);
  return r;
}

const kTermsVersion = "2026-10-29";
const kPassword = "correct horse battery";
let counter = 0;

export async function registerAccount(baseUrl: string, prefix = "user"): Promise<Account> {
  counter += 1;
  const username = `${prefix}${counter}_${process.pid}`;
  await expectStatus(api(baseUrl, null, "POST", "/api/auth/register", { username, password: kPassword, acceptTerms: true, termsVersion: kTermsVersion }), 201, "register");
  const res = await expectStatus(api(baseUrl, null, "POST", "/api/auth/token", { username, password: kPassword }), 200, "sign-in");
  return res.body as unknown as Account;
}

export async function createProject(baseUrl: string, owner: Account, name = "Test project", orgId?: string): Promise<string> {
  const res = await expectStatus(api(baseUrl, owner.token, "POST", "/api/projects", { name, orgId }), 201, "create project");
  return (res.body.project as { id: string }).id;
}

export async function addMember(baseUrl: string, admin: Account, projectId: string, who: Account): Promise<void> {
  await expectStatus(api(baseUrl, admin.token, "POST", `/api/projects/${projectId}/members`, { username: who.username }), 201, "add member");
}
