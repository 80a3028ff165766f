import { afterEach, describe, expect, it, vi } from "vitest";
import { createChunkPacer } from "./chunkPacer.ts";

afterEach(() => void vi.useRealTimers());

// Pieces arrive at the given times (ms); each applied batch is recorded with the time it went out.
async function pace(arrivals: number[], timersFire = true): Promise<[number, string][]> {
  vi.useFakeTimers({ now: 0 });
  const applied: [number, string][] = [];
  const pacer = createChunkPacer((_id, text) => applied.push([Date.now(), text]), 200);
  for (const [i, at] of arrivals.entries()) {
    if (timersFire) await vi.advanceTimersByTimeAsync(at - Date.now());
    else vi.setSystemTime(at);
    pacer.add("r1", `${i} `);
  }
  if (timersFire) await vi.advanceTimersByTimeAsync(1000);
  return applied;
}

describe("chunk pacer", () => {
  it.each([
    ["a first piece goes out at once", [0], [[0, "0 "]]],
    ["pieces 400 ms apart go out as they come", [0, 400, 800], [[0, "0 "], [400, "1 "], [800, "2 "]]],
    ["pieces 50 ms apart go out once per 200 ms", [0, 50, 100, 150, 200, 250], [[0, "0 "], [200, "1 2 3 "], [400, "4 5 "]]],
  ])("%s", async (_name, arrivals, expected) => {
    expect(await pace(arrivals)).toEqual(expected);
  });

  it("sends each reply's first piece at once while another streams at the paced rate", async () => {
    vi.useFakeTimers({ now: 0 });
    const applied: [number, string, string][] = [];
    const pacer = createChunkPacer((id, text) => applied.push([Date.now(), id, text]), 200);
    pacer.add("r1", "a");
    await vi.advanceTimersByTimeAsync(50);
    pacer.add("r1", "b");
    await vi.advanceTimersByTimeAsync(50);
    pacer.add("r2", "x");
    await vi.advanceTimersByTimeAsync(50);
    pacer.add("r2", "y");
    await vi.advanceTimersByTimeAsync(1000);
    expect(applied).toEqual([
      [0, "r1", "a"],
      [100, "r1", "b"],
      [100, "r2", "x"],
      [300, "r2", "y"],
    ]);
  });

  it("sends a due batch with the next piece when its timer is late, as in a hidden page", async () => {
    expect(await pace([0, 50, 260, 300, 470], false)).toEqual([
      [0, "0 "],
      [260, "1 2 "],
      [470, "3 4 "],
    ]);
  });

  it("flushes what waits, and drops it on cancel", () => {
    const applied: string[] = [];
    const pacer = createChunkPacer((_id, text) => applied.push(text), 200);
    pacer.add("r1", "a");
    pacer.add("r1", "b");
    pacer.flush();
    pacer.add("r1", "c");
    pacer.cancel();
    pacer.flush();
    expect(applied).toEqual(["a", "b"]);
  });
});
