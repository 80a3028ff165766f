// How long steps took, as the step lines say it.
import type { TurnSteps } from "./stepsStore.ts";

const seconds = (ms: number): number => Math.max(0, Math.round(ms / 1000));

// A running step: "12 s", "2 min 5 s".
export function formatElapsed(ms: number): string {
  const s = seconds(ms);
  if (s < 60) return `${s} s`;
  const min = Math.floor(s / 60);
  return s % 60 ? `${min} min ${s % 60} s` : `${min} min`;
}

// A whole turn: "40 s", "3 min", "1 h 20 min".
export function formatDuration(ms: number): string {
  const s = seconds(ms);
  if (s < 60) return `${s} s`;
  const min = Math.round(s / 60);
  if (min < 60) return `${min} min`;
  const h = Math.floor(min / 60);
  return min % 60 ? `${h} h ${min % 60} min` : `${h} h`;
}

export const stepCount = (n: number): string => (n === 1 ? "1 step" : `${n} steps`);

// From the first step's start to the last change of any step.
export function turnSpan(turn: TurnSteps): number {
  let first = Infinity;
  let last = -Infinity;
  for (const step of turn.steps) {
    first = Math.min(first, step.startedAt);
    last = Math.max(last, step.endedAt ?? step.startedAt);
  }
  return Number.isFinite(first) ? last - first : 0;
}

// The folded line of a finished turn: "12 steps · 3 min".
export const turnSummary = (turn: TurnSteps): string => `${stepCount(turn.steps.length + turn.dropped)} · ${formatDuration(turnSpan(turn))}`;
