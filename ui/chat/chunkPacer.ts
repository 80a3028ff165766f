// Streamed text gathered by message id and applied at most once per interval.
// The first piece after a quiet spell, and the first piece of each reply, go
// out at once, so a reply's first words never wait for a timer, however many
// others stream; pieces that come faster are gathered to the interval's pace.
export interface ChunkPacer {
  add(id: string, text: string): void;
  // Applies what is waiting now.
  flush(): void;
  // Drops what is waiting.
  cancel(): void;
}

// The replies remembered as begun: far more than stream at once.
export const kBegunRepliesKept = 200;

export function createChunkPacer(apply: (id: string, text: string) => void, intervalMs: number, now: () => number = Date.now): ChunkPacer {
  const pending = new Map<string, string>();
  const begun = new Set<string>();
  const isFirstPiece = (id: string): boolean => {
    if (begun.has(id)) return false;
    begun.add(id);
    if (begun.size > kBegunRepliesKept) begun.delete(begun.values().next().value!);
    return true;
  };
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastFlush = -Infinity;
  const stopTimer = (): void => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const flushNow = (): void => {
    stopTimer();
    lastFlush = now();
    const ready = [...pending];
    pending.clear();
    for (const [id, text] of ready) apply(id, text);
  };
  return {
    add(id, text) {
      pending.set(id, (pending.get(id) ?? "") + text);
      const wait = lastFlush + intervalMs - now();
      // A hidden page's timers may fire late: a batch that is due goes out with
      // the next piece rather than waiting on its timer.
      const first = isFirstPiece(id);
      if (wait <= 0 || first) flushNow();
      else if (timer === null) timer = setTimeout(flushNow, wait);
    },
    flush() {
      if (pending.size > 0) flushNow();
    },
    cancel() {
      stopTimer();
      pending.clear();
    },
  };
}
