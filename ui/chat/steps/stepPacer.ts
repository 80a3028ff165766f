// Step changes gathered by reply and applied at most once per interval; the
// first change after a quiet spell is applied at once. An agent that calls
// tools faster than that has its steps redrawn (or published) a few times a
// second, not once per call. Only the latest change of each step waits: one
// that started and ended within an interval is applied once, ended.
import type { AgentStep } from "./stepTypes.ts";

export interface StepPacer {
  add(projectId: string, messageId: string, step: AgentStep): void;
  // Applies everything waiting now (the turn ended).
  flush(): void;
}

interface Waiting {
  projectId: string;
  // By step id, in the order the steps first changed.
  steps: Map<string, AgentStep>;
}

// `batchMax`: the most steps of a reply applied at once; the rest wait for
// the next interval, or go in further batches on a flush.
export function createStepPacer(
  apply: (projectId: string, messageId: string, steps: AgentStep[]) => void,
  intervalMs: number,
  now: () => number = Date.now,
  batchMax = Infinity,
): StepPacer {
  const pending = new Map<string, Waiting>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastFlush = -Infinity;
  const stopTimer = (): void => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const applyBatch = (): void => {
    lastFlush = now();
    for (const [messageId, waiting] of [...pending]) {
      const batch = [...waiting.steps.values()].slice(0, batchMax);
      for (const step of batch) waiting.steps.delete(step.stepId);
      if (waiting.steps.size === 0) pending.delete(messageId);
      apply(waiting.projectId, messageId, batch);
    }
  };
  const flushDue = (): void => {
    stopTimer();
    applyBatch();
    if (pending.size > 0) timer = setTimeout(flushDue, intervalMs);
  };
  return {
    add(projectId, messageId, step) {
      const waiting = pending.get(messageId) ?? { projectId, steps: new Map<string, AgentStep>() };
      pending.set(messageId, waiting);
      const known = waiting.steps.get(step.stepId);
      // A step that ended never runs again (the channel may deliver an older change late).
      if (known && known.status !== "started" && step.status === "started") return;
      waiting.steps.set(step.stepId, known ? { ...step, startedAt: Math.min(known.startedAt, step.startedAt) } : step);
      const wait = lastFlush + intervalMs - now();
      // A hidden page's timers may fire late: changes that are due go out with the next one.
      if (wait <= 0) flushDue();
      else if (timer === null) timer = setTimeout(flushDue, wait);
    },
    flush() {
      stopTimer();
      while (pending.size > 0) applyBatch();
    },
  };
}
