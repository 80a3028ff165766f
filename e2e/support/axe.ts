// axe-core's check of the page as it is now: fails on every serious or
// critical finding, naming the rule, its help and the elements it found.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "@playwright/test";
import type { Result } from "axe-core";
import { expect } from "./fixtures.ts";
import type { DesktopSession } from "./desktop.ts";

const kBlocking = new Set(["serious", "critical"]);

function expectNoBlocking(violations: Result[], screen: string): void {
  const blocking = violations
    .filter((v) => kBlocking.has(v.impact ?? ""))
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `    ${n.target.join(" ")}: ${n.failureSummary?.replace(/\n/g, " ") ?? ""}`).join("\n")}`);
  expect(blocking, `${screen}:\n${blocking.join("\n")}`).toEqual([]);
}

export async function expectAccessible(page: Page, screen: string): Promise<void> {
  expectNoBlocking((await new AxeBuilder({ page }).analyze()).violations, screen);
}

let axeSource: string | null = null;

// The same check in the desktop program's window (WebKit), for the screens only
// the desktop shows: axe-core's script is put into the page and run there.
export async function expectDesktopAccessible(desktop: DesktopSession, screen: string): Promise<void> {
  axeSource ??= readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  // The window's policy forbids eval: the script goes in as the body WebDriver runs.
  if (!(await desktop.execute<boolean>("return Boolean(window.axe);"))) await desktop.execute(`${axeSource}\n;window.axe = axe;`);
  await desktop.execute("window.axeResult = null; window.axe.run(document).then((r) => (window.axeResult = r.violations), (e) => (window.axeResult = String(e)));");
  const violations = await desktop.waitFor<Result[] | string>("return window.axeResult;", `axe's findings on ${screen}`, 60_000);
  if (typeof violations === "string") throw new Error(`axe failed on ${screen}: ${violations}`);
  expectNoBlocking(violations, screen);
}
