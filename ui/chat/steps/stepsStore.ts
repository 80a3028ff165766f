// The steps of agent turns, by reply id, in memory only: a reload shows the
// stored replies without them. Once many turns have run, those changed least
// lately go, except a reply still being written: its steps are on screen, and
// a long tool call may leave them unchanged for a long while.
// 200 finished turns is the last ten minutes or so of a busy team (about
// 1,250 replies an hour), the replies on screen and well beyond; each turn
// keeps its newest 1,000 steps, more than a folded list is ever opened for.
import { create } from "zustand";
import { messagesStore } from "../messagesStore.ts";
import type { AgentStep } from "./stepTypes.ts";

export const kTurnsKept = 200;
export const kStepsKeptPerTurn = 1000;

export interface TurnSteps {
  projectId: string;
  steps: AgentStep[];
  // Steps of the turn no longer kept (the oldest ones of a very long turn).
  dropped: number;
}

interface StepsState {
  turns: Record<string, TurnSteps>;
  // Applies step changes of a reply, in order: a new step is added after the
  // others; a known one takes the change, except that an ended step never runs
  // again (the channel may deliver an older change late).
  applySteps(projectId: string, messageId: string, steps: AgentStep[]): void;
  applyStep(projectId: string, messageId: string, step: AgentStep): void;
  clear(): void;
}

function withStep(steps: AgentStep[], step: AgentStep): AgentStep[] | null {
  const at = steps.findIndex((s) => s.stepId === step.stepId);
  if (at < 0) return [...steps, step];
  const known = steps[at]!;
  if (known.status !== "started" && step.status === "started") return null;
  if (known.status === step.status && known.label === step.label) return null;
  const next = steps.slice();
  next[at] = { ...step, startedAt: Math.min(known.startedAt, step.startedAt) };
  return next;
}

const stillWritten = (projectId: string, replyId: string): boolean =>
  messagesStore.getState().messages[projectId]?.some((m) => m.id === replyId && m.status === "streaming") ?? false;

export const stepsStore = create<StepsState>()((set, get) => ({
  turns: {},
  applySteps(projectId, messageId, changes) {
    const turns = get().turns;
    const turn = turns[messageId] ?? { projectId, steps: [], dropped: 0 };
    let steps: AgentStep[] | null = null;
    for (const change of changes) steps = withStep(steps ?? turn.steps, change) ?? steps;
    if (!steps) return;
    let dropped = turn.dropped;
    if (steps.length > kStepsKeptPerTurn) {
      dropped += steps.length - kStepsKeptPerTurn;
      steps.splice(0, steps.length - kStepsKeptPerTurn);
    }
    // The turn goes last, so that the ones changed least lately come first
    // (object keys keep the order they were added in).
    const { [messageId]: _before, ...others } = turns;
    const next: Record<string, TurnSteps> = { ...others, [messageId]: { ...turn, steps, dropped } };
    let over = Object.keys(next).length - kTurnsKept;
    for (const id of Object.keys(next)) {
      if (over <= 0) break;
      if (id === messageId || stillWritten(next[id]!.projectId, id)) continue;
      delete next[id];
      over -= 1;
    }
    set({ turns: next });
  },
  applyStep(projectId, messageId, step) {
    get().applySteps(projectId, messageId, [step]);
  },
  clear() {
    set({ turns: {} });
  },
}));
