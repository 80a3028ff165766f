import { afterEach, describe, expect, it, vi } from "vitest";
import { keepStillWhenInactive, kMotionAttribute } from "./windowActivity.ts";

type Step = "hide" | "show" | "blur" | "focus";

function setVisibility(state: DocumentVisibilityState): void {
  vi.spyOn(document, "visibilityState", "get").mockReturnValue(state);
  document.dispatchEvent(new Event("visibilitychange"));
}

const run: Record<Step, () => void> = {
  hide: () => setVisibility("hidden"),
  show: () => setVisibility("visible"),
  blur: () => window.dispatchEvent(new Event("blur")),
  focus: () => window.dispatchEvent(new Event("focus")),
};

const still = (): boolean => document.documentElement.getAttribute(kMotionAttribute) === "still";

describe("keeping the page still while the window is inactive", () => {
  let stop: (() => void) | null = null;
  afterEach(() => {
    stop?.();
    stop = null;
  });

  const cases: { name: string; start: { visible: boolean; focused: boolean }; steps: Step[]; still: boolean }[] = [
    { name: "a shown, focused window moves", start: { visible: true, focused: true }, steps: [], still: false },
    { name: "a window opened in the background is still", start: { visible: true, focused: false }, steps: [], still: true },
    { name: "a window opened hidden is still", start: { visible: false, focused: true }, steps: [], still: true },
    { name: "losing focus stills it", start: { visible: true, focused: true }, steps: ["blur"], still: true },
    { name: "hiding stills it", start: { visible: true, focused: true }, steps: ["hide"], still: true },
    { name: "shown again but still in the background stays still", start: { visible: true, focused: true }, steps: ["blur", "hide", "show"], still: true },
    { name: "focused again but still hidden stays still", start: { visible: true, focused: true }, steps: ["hide", "blur", "focus"], still: true },
    { name: "shown and focused again moves", start: { visible: true, focused: true }, steps: ["blur", "hide", "show", "focus"], still: false },
  ];

  it.each(cases)("$name", ({ start, steps, still: expected }) => {
    vi.spyOn(document, "visibilityState", "get").mockReturnValue(start.visible ? "visible" : "hidden");
    vi.spyOn(document, "hasFocus").mockReturnValue(start.focused);
    stop = keepStillWhenInactive();
    for (const step of steps) run[step]();
    expect(still()).toBe(expected);
  });

  it("stops following the window once stopped, and leaves the page free to move", () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    const stopNow = keepStillWhenInactive();
    run.blur();
    expect(still()).toBe(true);
    stopNow();
    expect(still()).toBe(false);
    run.blur();
    expect(still()).toBe(false);
  });
});
