// How far this machine has handled each project's messages, per account, kept
// in the store so that a program back from being away (quit, crashed, asleep,
// offline) reads back what was asked meanwhile and no more. Also when each
// local agent was first seen here: nothing from before it existed is answered.
//
// While a project catches up after a return, live messages do not move its
// cursor (the channel's replay would otherwise carry it past what was missed);
// the catch-up moves it once done. A message waiting for the user's approval
// holds the cursor back, so that one still unanswered when the program stops
// is asked again on its return.
import { isRecord, storage, type JsonValue } from "../../platform/storage.ts";
import { errorText } from "../../api/errorExtraction.ts";

export const kCatchUpKey = "catch_up";
const kWriteDelayMs = 1000;

export interface ProjectCursor {
  // The creation time of the newest message handled (ISO).
  at: string;
  // Local agent (by name without white space, lowercased) to when it was first seen here.
  agents: Record<string, string>;
}

type AccountCursors = Record<string, ProjectCursor>;

interface Live {
  syncing: boolean;
  // Messages waiting for the user's approval: id to creation time. An entry
  // goes with its approval's answer, or moves to `letGo`.
  held: Map<string, number>;
  // The oldest message whose approval left the list unanswered (too many
  // waited): the cursor stays before it for the rest of this page's life, so
  // that the next start asks it again or reports it missed. One time stands
  // for all of them, so they cost nothing more however many there are.
  letGo?: number;
}

let stored: Record<string, AccountCursors> | null = null;
let loading: Promise<Record<string, AccountCursors>> | null = null;
const live = new Map<string, Live>();
let writeTimer: ReturnType<typeof setTimeout> | null = null;

const agentKey = (name: string): string => name.replace(/\s+/g, "").toLowerCase();
const liveKey = (userId: string, projectId: string): string => `${userId}\n${projectId}`;

function liveOf(userId: string, projectId: string): Live {
  const k = liveKey(userId, projectId);
  let l = live.get(k);
  if (!l) {
    // Until its first catch-up, a project counts as away.
    l = { syncing: true, held: new Map() };
    live.set(k, l);
  }
  return l;
}

function readCursors(v: JsonValue | null): Record<string, AccountCursors> {
  const out: Record<string, AccountCursors> = {};
  if (!isRecord(v)) return out;
  for (const [userId, projects] of Object.entries(v)) {
    if (!isRecord(projects)) continue;
    const account: AccountCursors = {};
    for (const [projectId, c] of Object.entries(projects)) {
      if (!isRecord(c) || typeof c.at !== "string") continue;
      const agents: Record<string, string> = {};
      if (isRecord(c.agents)) for (const [name, since] of Object.entries(c.agents)) if (typeof since === "string") agents[name] = since;
      account[projectId] = { at: c.at, agents };
    }
    out[userId] = account;
  }
  return out;
}

async function cursors(): Promise<Record<string, AccountCursors>> {
  if (stored) return stored;
  loading ??= storage.get(kCatchUpKey).then(
    (v) => (stored ??= readCursors(v)),
    (e: unknown) => {
      console.warn("[catchUp] reading the cursors failed:", errorText(e));
      return (stored ??= {});
    },
  );
  return loading;
}

function scheduleWrite(): void {
  if (writeTimer !== null) return;
  writeTimer = setTimeout(() => {
    writeTimer = null;
    if (stored) storage.set(kCatchUpKey, stored as unknown as JsonValue).catch((e: unknown) => console.warn("[catchUp] saving the cursors failed:", errorText(e)));
  }, kWriteDelayMs);
}

const later = (a: string, b: string): string => (Date.parse(b) > Date.parse(a) ? b : a);
const earlier = (a: string, b: string): string => (Date.parse(b) < Date.parse(a) ? b : a);

// Moves the cursor on to `at`, never back, and never past a message that
// still waits for approval.
function advance(userId: string, projectId: string, at: string): void {
  if (!stored) return;
  const account = (stored[userId] ??= {});
  const current = account[projectId];
  let next = current ? later(current.at, at) : at;
  const l = liveOf(userId, projectId);
  const held = [...l.held.values()];
  if (l.letGo !== undefined) held.push(l.letGo);
  if (held.length > 0) {
    const floor = new Date(Math.min(...held) - 1).toISOString();
    next = earlier(next, current ? later(current.at, floor) : floor);
  }
  if (current?.at === next) return;
  account[projectId] = { at: next, agents: current?.agents ?? {} };
  scheduleWrite();
}

// The project's cursor, or null for a project seen here for the first time.
export async function projectCursor(userId: string, projectId: string): Promise<ProjectCursor | null> {
  return (await cursors())[userId]?.[projectId] ?? null;
}

// When the agent was first seen here (ISO), if known.
export function agentSince(cursor: ProjectCursor | null, agentName: string): string | undefined {
  return cursor?.agents[agentKey(agentName)];
}

// Notes the local agents of the account; one not seen before starts now.
export async function noticeAgents(userId: string, agents: readonly { projectId: string; agentName: string }[], now = new Date()): Promise<void> {
  const all = await cursors();
  const account = (all[userId] ??= {});
  let changed = false;
  for (const a of agents) {
    const cursor = (account[a.projectId] ??= { at: now.toISOString(), agents: {} });
    const key = agentKey(a.agentName || "Agent");
    if (cursor.agents[key] === undefined) {
      cursor.agents[key] = now.toISOString();
      changed = true;
    }
  }
  if (changed) scheduleWrite();
}

// A live message was handed on: the cursor follows, unless the project is catching up.
export function noteHandled(userId: string, projectId: string, createdAt: string | undefined): void {
  if (!createdAt || !Number.isFinite(Date.parse(createdAt)) || liveOf(userId, projectId).syncing) return;
  void cursors().then(() => advance(userId, projectId, createdAt));
}

export function hold(userId: string, projectId: string, messageId: string, createdAt: string | undefined): void {
  const at = createdAt ? Date.parse(createdAt) : NaN;
  if (Number.isFinite(at)) liveOf(userId, projectId).held.set(messageId, at);
}

export function release(userId: string, projectId: string, messageId: string): void {
  liveOf(userId, projectId).held.delete(messageId);
}

// The message's approval left the list unanswered: it stays held.
export function letGo(userId: string, projectId: string, messageId: string): void {
  const l = liveOf(userId, projectId);
  const at = l.held.get(messageId);
  if (at === undefined) return;
  l.held.delete(messageId);
  l.letGo = Math.min(l.letGo ?? at, at);
}

// The project is away (the program starting, or its connection lost) until
// its catch-up finishes.
export function beginCatchUp(userId: string, projectId: string): void {
  liveOf(userId, projectId).syncing = true;
}

// Everything up to `at` (the newest message read back) has been handed on.
export async function finishCatchUp(userId: string, projectId: string, at: string | undefined, now = new Date()): Promise<void> {
  await cursors();
  liveOf(userId, projectId).syncing = false;
  advance(userId, projectId, at ?? now.toISOString());
}

// A new page life, for tests.
export function resetCatchUpCursors(): void {
  stored = null;
  loading = null;
  live.clear();
  if (writeTimer !== null) clearTimeout(writeTimer);
  writeTimer = null;
}

// Writes what is pending now (tests, and before the program quits).
export async function flushCatchUpCursors(): Promise<void> {
  if (writeTimer !== null) clearTimeout(writeTimer);
  writeTimer = null;
  if (stored) await storage.set(kCatchUpKey, stored as unknown as JsonValue);
}
