// Step changes gathered by reply and applied at most once per interval; the
// first change after a quiet spell is applied at once. An agent that calls
// tools faster than that has its steps redrawn at the pace of the reply's
// text, not once per call.
import type { AgentStep } from "./stepTypes.ts";

export interface StepPacer {
  add(projectId: string, messageId: string, step: AgentStep): void;
}

export function createStepPacer(apply: (projectId: string, messageId: string, steps: AgentStep[]) => void, intervalMs: number, now: () => number = Date.now): StepPacer {
  const pending = new Map<string, { projectId: string; steps: AgentStep[] }>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastFlush = -Infinity;
  const flushNow = (): void => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    lastFlush = now();
    const ready = [...pending];
    pending.clear();
    for (const [messageId, { projectId, steps }] of ready) apply(projectId, messageId, steps);
  };
  return {
    add(projectId, messageId, step) {
      const waiting = pending.get(messageId);
      if (waiting) waiting.steps.push(step);
      else pending.set(messageId, { projectId, steps: [step] });
      const wait = lastFlush + intervalMs - now();
      // A hidden page's timers may fire late: changes that are due go out with the next one.
      if (wait <= 0) flushNow();
      else if (timer === null) timer = setTimeout(flushNow, wait);
    },
  };
}
