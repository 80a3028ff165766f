import { describe, expect, it } from "vitest";
import { createReplyWatch, kSilenceLimitMs } from "./replyWatch.ts";

// A watch on a fake clock over replies that stream until interrupted.
function setup() {
  let now = 0;
  const streaming = new Set(["r1", "r2"]);
  const interrupted: string[] = [];
  const watch = createReplyWatch({
    now: () => now,
    isStreaming: (_p, id) => streaming.has(id),
    interrupt: (_p, id, note) => {
      streaming.delete(id);
      interrupted.push(`${id}: ${note}`);
    },
    setTimer: () => () => {},
  });
  return { watch, interrupted, streaming, advance: (ms: number) => void (now += ms) };
}

describe("a reply whose host shows no sign of life", () => {
  it("is ended 30 s after its last sign, each sign renewing it, with its host named", () => {
    const t = setup();
    t.watch.sign("p1", "r1", { connectionId: "c1", hostName: "bob" });
    t.advance(kSilenceLimitMs - 1);
    t.watch.sign("p1", "r1");
    t.advance(kSilenceLimitMs - 1);
    t.watch.tick();
    expect(t.interrupted).toEqual([]);
    t.advance(1);
    t.watch.tick();
    expect(t.interrupted).toEqual(["r1: Interrupted: bob stopped while answering."]);
    expect(t.watch.watching()).toBe(0);
  });

  it("is ended at once when its host's connection leaves presence, but not on a list read before the host was seen", () => {
    const t = setup();
    t.watch.sign("p1", "r1", { connectionId: "c1" });
    t.watch.sign("p1", "r2", { connectionId: "c2", hostName: "ann" });
    t.watch.present("p1", ["c1"]);
    expect(t.interrupted).toEqual([]);
    t.watch.present("p1", ["c2"]);
    expect(t.interrupted).toEqual(["r1: Interrupted: the host stopped while answering."]);
    t.watch.present("p2", []);
    expect(t.interrupted).toHaveLength(1);
  });

  it("is let go once it ends by itself, and a reply not streaming here is never watched", () => {
    const t = setup();
    t.watch.sign("p1", "r1", { connectionId: "c1" });
    t.watch.sign("p1", "done-reply", { connectionId: "c1" });
    t.streaming.delete("r1");
    t.advance(kSilenceLimitMs);
    t.watch.tick();
    expect(t.interrupted).toEqual([]);
    expect(t.watch.watching()).toBe(0);
  });
});
