// The network inbox responders: one per registered local agent while the main
// window is open. Each keeps the agent's contact policy on the service in line
// with the local setting, holds an agent key, long-polls the inbox and answers
// what is addressed to the agent (turns of one conversation in order, of
// different conversations at the same time).
import { getAgentKey, setAgentKey } from "../platform/agentKeys.ts";
import { errorText } from "../api/errorExtraction.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";
import { NetworkApiError, networkRequest, seg } from "./networkRequest.ts";
import { answerableEvent, runNetworkTurn, type NetworkTurnContext } from "./networkTurn.ts";
import { collectRun } from "./networkRuns.ts";
import { AnsweredMessages, loadAppliedMode, loadCursor, saveAppliedMode, saveCursor } from "./inboxCursor.ts";

export const kDesktopKeyName = "Tovanix desktop";
export const kNoNewKey = "The server did not return the new agent key";
export const kInboxWaitSeconds = "25";
export const kInboxLimit = "50";
export const kRetryStartMs = 1000;
export const kRetryMaxMs = 30_000;
export const kEmptyPollPauseMs = 1000;

export type InboundMode = "open" | "org" | "off";

export const contactPolicyBody = (mode: string): object =>
  mode === "open" ? { contactPolicy: "open" } : mode === "off" ? { contactPolicy: "allowlist", contactAllowlist: [] } : { contactPolicy: "org" };

export type RegisteredAgent = LocalAgentRegistration & { agentId: string };

// The first local agent of each agent id stands for it.
export function respondingAgents(agents: readonly LocalAgentRegistration[]): RegisteredAgent[] {
  const seen = new Set<string>();
  return agents.filter((a): a is RegisteredAgent => {
    if (!a.agentId || seen.has(a.agentId)) return false;
    seen.add(a.agentId);
    return true;
  });
}

// What makes the responders restart when it changes.
export function responderSignature(agents: readonly LocalAgentRegistration[], token: string | null, baseUrl: string): string {
  const fields = respondingAgents(agents).map((a) => [
    a.agentId,
    a.networkInbound ?? "org",
    a.projectDir,
    a.agentProvider,
    a.capability,
    a.customCommand ?? null,
    a.agentInstructions,
  ]);
  return JSON.stringify([token, baseUrl, fields]);
}

export type Sleep = (ms: number, signal: AbortSignal) => Promise<void>;

export const abortableSleep: Sleep = (ms, signal) =>
  new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const done = (): void => {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener("abort", done);
  });

export interface ResponderOptions {
  baseUrl: string;
  token: string;
  agent: RegisteredAgent;
  signal: AbortSignal;
  // Provider sessions of the agent's conversations; outlive a restart.
  sessions: Map<string, string>;
  sleep?: Sleep;
  runAgent?: NetworkTurnContext["runAgent"];
}

// Lists the agent's keys, revokes the ones this program made, and makes a new one.
async function newAgentKey(baseUrl: string, token: string, agentId: string): Promise<string> {
  const path = `/api/me/agents/${seg(agentId)}/keys`;
  const listed = await networkRequest<unknown>({ baseUrl, path, bearer: token });
  const keys = Array.isArray(listed) ? listed : listed && typeof listed === "object" && "keys" in listed && Array.isArray(listed.keys) ? listed.keys : [];
  for (const k of keys as { id?: unknown; name?: unknown }[]) {
    if (k.name !== kDesktopKeyName || typeof k.id !== "string") continue;
    await networkRequest({ baseUrl, path: `${path}/${seg(k.id)}`, bearer: token, method: "DELETE" }).catch(() => undefined);
  }
  const created = await networkRequest<{ key?: unknown } | null>({ baseUrl, path, bearer: token, method: "POST", body: { name: kDesktopKeyName } });
  const key = created && typeof created.key === "string" ? created.key : "";
  if (!key) throw new Error(kNoNewKey);
  await setAgentKey(agentId, key);
  return key;
}

// Contact policy, key, then the inbox. Ends normally only when the agent takes
// no contacts (mode "off") or the responder was stopped.
async function respond(opts: ResponderOptions, polled: () => void): Promise<void> {
  const { baseUrl, token, agent, signal } = opts;
  const agentId = agent.agentId;
  const mode = agent.networkInbound ?? "org";
  if ((await loadAppliedMode(agentId)) !== mode) {
    await networkRequest({ baseUrl, path: `/api/me/agents/${seg(agentId)}`, bearer: token, method: "PATCH", body: contactPolicyBody(mode) }).catch((e: unknown) => {
      const status = e instanceof NetworkApiError ? e.status : 0;
      throw new NetworkApiError(status, null, `Could not update who may contact the agent (HTTP ${status})`);
    });
    await saveAppliedMode(agentId, mode);
  }
  if (mode === "off" || signal.aborted) return;
  const key = (await getAgentKey(agentId)) ?? (await newAgentKey(baseUrl, token, agentId));
  if (signal.aborted) return;
  await inboxLoop(opts, key, polled);
}

// A failure does not end the responder: it is logged and the responder starts
// over after the retry delay (a refused key is forgotten first, so a new one is
// made), until it is stopped.
export async function runResponder(opts: ResponderOptions): Promise<void> {
  const { agent, signal } = opts;
  const sleep = opts.sleep ?? abortableSleep;
  let delay = kRetryStartMs;
  while (!signal.aborted) {
    try {
      await respond(opts, () => (delay = kRetryStartMs));
      return;
    } catch (e) {
      if (signal.aborted) return;
      console.warn(`[network] ${agent.agentName}: ${errorText(e)}`);
      if (e instanceof NetworkApiError && e.status === 401) await setAgentKey(agent.agentId, null).catch(() => undefined);
    }
    await sleep(delay, signal);
    delay = Math.min(delay * 2, kRetryMaxMs);
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

async function inboxLoop(opts: ResponderOptions, key: string, polled: () => void): Promise<void> {
  const { baseUrl, agent, signal, sessions } = opts;
  const agentId = agent.agentId;
  const sleep = opts.sleep ?? abortableSleep;
  const log = (line: string): void => console.info(`[network:${agent.agentName}] ${line}`);
  const ctx: NetworkTurnContext = { baseUrl, key, agentId, agent, sessions, runAgent: opts.runAgent ?? collectRun, log };
  const answered = await AnsweredMessages.load(agentId);
  const conversations = new ConversationQueue((e) => log(`turn failed: ${errorText(e)}`));
  let cursor = await loadCursor(agentId);
  let delay = kRetryStartMs;

  const retry = async (why: string): Promise<void> => {
    if (signal.aborted) return;
    console.debug(`[network:${agent.agentName}] ${why}; retrying in ${delay} ms`);
    await sleep(delay, signal);
    delay = Math.min(delay * 2, kRetryMaxMs);
  };

  while (!signal.aborted) {
    let reply: unknown;
    try {
      const query = { wait: kInboxWaitSeconds, limit: kInboxLimit, after: cursor ?? undefined };
      reply = await networkRequest({ baseUrl, path: "/api/inbox", bearer: key, query, signal, whole: true });
    } catch (e) {
      if (e instanceof NetworkApiError && e.status === 401) {
        log("the agent key was refused; stopping");
        throw e;
      }
      await retry(e instanceof NetworkApiError ? `inbox HTTP ${e.status}` : errorText(e));
      continue;
    }
    if (!isObject(reply)) {
      await retry("inbox reply is not JSON");
      continue;
    }
    delay = kRetryStartMs;
    polled();
    const events = Array.isArray(reply.data) ? reply.data : [];
    const now = Date.now();
    for (const event of events) {
      const turn = answerableEvent(event, agentId, now);
      if (turn) {
        if (answered.has(turn.message.id)) continue;
        answered.add(turn.message.id, turn.message.createdAt);
        conversations.queue(turn.project.id, () => (signal.aborted ? Promise.resolve() : runNetworkTurn(ctx, turn)));
      } else if (isObject(event) && event.kind === "thread") {
        const change = isObject(event.payload) && isObject(event.payload.change) ? event.payload.change : null;
        if (change && typeof change.to === "string") {
          log(`thread ${String(event.projectId)}: ${change.to}${typeof change.reason === "string" && change.reason ? ` (${change.reason})` : ""}`);
        }
      }
    }
    if (events.length > 0) await answered.save(now);
    const next = isObject(reply.meta) && typeof reply.meta.cursor === "string" ? reply.meta.cursor : null;
    if (next && next !== cursor) {
      cursor = next;
      await saveCursor(agentId, next);
    }
    if (events.length === 0) await sleep(kEmptyPollPauseMs, signal);
  }
}

// Turns of one conversation run one after another; different conversations
// run at the same time.
export class ConversationQueue {
  private readonly tails = new Map<string, Promise<void>>();

  constructor(private readonly onFailure: (e: unknown) => void) {}

  queue(conversationId: string, turn: () => Promise<void>): void {
    const next = (this.tails.get(conversationId) ?? Promise.resolve()).then(turn).catch(this.onFailure);
    this.tails.set(conversationId, next);
    void next.then(() => {
      if (this.tails.get(conversationId) === next) this.tails.delete(conversationId);
    });
  }
}

// Provider sessions of network conversations, per agent id, for the page's life.
const sessionsByAgent = new Map<string, Map<string, string>>();

export interface InboxResponders {
  stop(): void;
}

// Starts one responder per agent id; stop() aborts them all, ending their polls at once.
export function startInboxResponders(
  agents: readonly LocalAgentRegistration[],
  baseUrl: string,
  token: string,
  extra: Pick<ResponderOptions, "sleep" | "runAgent"> = {},
): InboxResponders {
  const controller = new AbortController();
  for (const agent of respondingAgents(agents)) {
    let sessions = sessionsByAgent.get(agent.agentId);
    if (!sessions) sessionsByAgent.set(agent.agentId, (sessions = new Map()));
    void runResponder({ baseUrl, token, agent, signal: controller.signal, sessions, ...extra });
  }
  return { stop: () => controller.abort() };
}
