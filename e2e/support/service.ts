// Calls to the devserver that set up what other people would have done.

export interface Account {
  token: string;
  userId: string;
  username: string;
  password: string;
}

export const apiUrl = (): string => {
  const url = process.env.TOVANIX_API_URL;
  if (!url) throw new Error("TOVANIX_API_URL is not set: run through playwright's global setup");
  return url;
};

export const webUrl = (path = "/"): string => `${process.env.TOVANIX_WEB_URL ?? ""}${path}`;

export async function call(token: string | null, method: string, path: string, body?: unknown): Promise<{ status: number; body: Record<string, unknown> }> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const res = await fetch(apiUrl() + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, body: text ? (JSON.parse(text) as Record<string, unknown>) : {} };
}

let counter = 0;

export function uniqueName(prefix: string): string {
  counter += 1;
  return `${prefix}${counter}_${process.pid}_${Date.now() % 100000}`;
}

export async function account(prefix = "user"): Promise<Account> {
  const username = uniqueName(prefix);
  const password = "correct horse battery";
  const reg = await call(null, "POST", "/api/auth/register", { username, password, acceptTerms: true, termsVersion: "2026-10-29" });
  if (reg.status !== 201) throw new Error(`register failed: ${reg.status}`);
  const res = await call(null, "POST", "/api/auth/token", { username, password });
  return { ...(res.body as unknown as Omit<Account, "password">), password };
}

export async function sharedProject(owner: Account, member: Account, name = "Shared project"): Promise<string> {
  const created = await call(owner.token, "POST", "/api/projects", { name });
  const id = (created.body.project as { id: string }).id;
  const added = await call(owner.token, "POST", `/api/projects/${id}/members`, { username: member.username });
  if (added.status !== 201) throw new Error(`add member failed: ${added.status}`);
  return id;
}

// An agent key of the account: a credential the service refuses (403) where
// a person's session is required.
export async function agentKey(owner: Account): Promise<string> {
  const project = await call(owner.token, "POST", "/api/projects", { name: "Agent home" });
  const projectId = (project.body.project as { id: string }).id;
  const agent = await call(owner.token, "POST", "/api/me/agents", { name: "Key holder", instructions: "", provider: "claude", kind: "desktop", machineName: "e2e", projectId });
  const agentId = (agent.body.data as { id: string }).id;
  const key = await call(owner.token, "POST", `/api/me/agents/${agentId}/keys`, { name: "e2e" });
  const value = (key.body.data as { key?: string } | undefined)?.key ?? (key.body.key as string | undefined);
  if (!value) throw new Error(`no agent key: ${key.status} ${JSON.stringify(key.body)}`);
  return value;
}
