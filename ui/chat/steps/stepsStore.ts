// The steps of agent turns, by reply id, in memory only: a reload shows the
// stored replies without them. Old turns are dropped once many have run.
import { create } from "zustand";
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
    const next: Record<string, TurnSteps> = { ...turns, [messageId]: { ...turn, steps, dropped } };
    const ids = Object.keys(next);
    // The oldest turns go first (object keys keep the order they were added in).
    for (const id of ids.slice(0, Math.max(0, ids.length - kTurnsKept))) delete next[id];
    set({ turns: next });
  },
  applyStep(projectId, messageId, step) {
    get().applySteps(projectId, messageId, [step]);
  },
  clear() {
    set({ turns: {} });
  },
}));
