import { describe, expect, it } from "vitest";
import { HintCache, kHintsKept } from "./hintCache.ts";

const attachment = { id: "a1", filename: "a.txt", mimeType: "text/plain", fileSize: 3, blobUrl: "https://files.test/a" };

describe("the hint cache", () => {
  it("yields a hint once, and only to the client that published it", () => {
    const hints = new HintCache(() => 0);
    hints.put("m1", { clientId: "u1", executionMode: "plan", attachments: [attachment] });
    hints.put("m2", { clientId: "u1", executionMode: "plan" });

    expect(hints.take("m1", "u1")).toEqual({ clientId: "u1", executionMode: "plan", attachments: [attachment] });
    expect(hints.take("m1", "u1")).toBeNull();
    // Another sender's take removes the entry without yielding it.
    expect(hints.take("m2", "u2")).toBeNull();
    expect(hints.take("m2", "u1")).toBeNull();
    expect(hints.take("m3", undefined)).toBeNull();
  });

  it("drops entries older than 300 seconds when another arrives", () => {
    let now = 0;
    const hints = new HintCache(() => now);
    hints.put("old", { clientId: "u1" });
    now = 200_000;
    hints.put("younger", { clientId: "u1" });
    now = 300_000;
    hints.put("edge", { clientId: "u1" });
    expect(hints.size).toBe(3);
    now = 300_001;
    hints.put("new", { clientId: "u1" });
    expect(hints.take("old", "u1")).toBeNull();
    expect(hints.take("younger", "u1")).not.toBeNull();
    expect(hints.size).toBe(2);
  });

  it("keeps only the newest hints when a flood of them never sees its messages", () => {
    const hints = new HintCache(() => 0);
    const total = kHintsKept * 3;
    for (let i = 0; i < total; i++) hints.put(`m${i}`, { clientId: "u1", executionMode: "plan" });
    expect(hints.size).toBe(kHintsKept);
    expect(hints.take(`m${total - kHintsKept - 1}`, "u1")).toBeNull();
    expect(hints.take(`m${total - kHintsKept}`, "u1")).toEqual({ clientId: "u1", executionMode: "plan" });
  });
});
