// The keyboard alone on the desktop window: keys go in through WebDriver's
// input actions, as a person's key presses would, and focus moves only by
// Tab and Shift+Tab. Every element focus lands on must show a focus ring.
import type { DesktopSession } from "./desktop.ts";

// WebDriver's code points for the keys that are not characters.
export const kKey = { Tab: "\uE004", Enter: "\uE007", Escape: "\uE00C", Shift: "\uE008", Space: "\uE00D", End: "\uE010" } as const;

const keyActions = (keys: string[]) => [{ type: "key", id: "keyboard", actions: keys.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }];

export async function press(desktop: DesktopSession, ...keys: string[]): Promise<void> {
  await desktop.perform(keyActions(keys));
}

export async function typeText(desktop: DesktopSession, text: string): Promise<void> {
  await desktop.perform(keyActions([...text]));
}

async function shiftTab(desktop: DesktopSession): Promise<void> {
  await desktop.perform([
    {
      type: "key",
      id: "keyboard",
      actions: [
        { type: "keyDown", value: kKey.Shift },
        { type: "keyDown", value: kKey.Tab },
        { type: "keyUp", value: kKey.Tab },
        { type: "keyUp", value: kKey.Shift },
      ],
    },
  ]);
}

export interface Focused {
  // What a person would call it: its accessible label, placeholder or text.
  name: string;
  tag: string;
  // An input's type.
  type: string;
  // Drawn with a visible outline.
  ring: boolean;
  inDialog: boolean;
}

// Script body: what has the focus now.
const kFocused = `
const el = document.activeElement;
if (!el || el === document.body) return null;
const style = getComputedStyle(el);
const labelledBy = el.getAttribute("aria-labelledby");
const name = (el.getAttribute("aria-label") || (labelledBy && document.getElementById(labelledBy)?.textContent) || el.placeholder || el.textContent || el.title || "").trim();
return {
  name,
  tag: el.tagName.toLowerCase(),
  type: el.type ?? "",
  ring: style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 1,
  inDialog: Boolean(el.closest('[role="dialog"], [role="alertdialog"]')),
};`;

export const focused = (desktop: DesktopSession): Promise<Focused | null> => desktop.execute<Focused | null>(kFocused);

// Presses Tab (or Shift+Tab) until the focused element is the one wanted;
// fails on an element reached without a focus ring.
export async function tabTo(desktop: DesktopSession, wanted: (f: Focused) => boolean, what: string, options: { back?: boolean; max?: number } = {}): Promise<Focused> {
  const max = options.max ?? 40;
  const passed: string[] = [];
  for (let i = 0; i < max; i++) {
    const now = await focused(desktop);
    if (now) {
      if (!now.ring) throw new Error(`the keyboard reached ${now.tag} "${now.name}" but it shows no focus ring`);
      if (wanted(now)) return now;
      passed.push(`${now.tag} "${now.name.slice(0, 30)}"`);
    }
    if (options.back) await shiftTab(desktop);
    else await press(desktop, kKey.Tab);
  }
  throw new Error(`the keyboard never reached ${what}; it passed ${passed.join(", ")}`);
}

export const named = (name: string) => (f: Focused) => f.name === name;
