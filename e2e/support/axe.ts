// axe-core's check of the page as it is now: fails on every serious or
// critical finding, naming the rule, its help and the elements it found.
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "@playwright/test";
import { expect } from "./fixtures.ts";

const kBlocking = new Set(["serious", "critical"]);

export async function expectAccessible(page: Page, screen: string): Promise<void> {
  const results = await new AxeBuilder({ page }).analyze();
  const blocking = results.violations
    .filter((v) => kBlocking.has(v.impact ?? ""))
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes.map((n) => `    ${n.target.join(" ")}: ${n.failureSummary?.replace(/\n/g, " ") ?? ""}`).join("\n")}`);
  expect(blocking, `${screen}:\n${blocking.join("\n")}`).toEqual([]);
}
