// The operations console with a large organization: 90 days of figures over
// 50 projects, 50 agents live in them, and a full activity feed. How long from
// choosing "Analytics" until the console's panels are painted, the first time
// (its code loaded on demand) and again. The console's three reads are
// answered by the page's routing with the prepared replies. Prints the
// figures; asserts nothing about them.
import { test } from "../support/fixtures.ts";
import { account, call } from "../support/service.ts";
import { openApp } from "../support/app.ts";
import type { Page } from "@playwright/test";

const kDays = 90;
const kProjects = 50;
const kRuns = 5;

function statsReply(): Record<string, unknown> {
  const start = Date.UTC(2026, 0, 1);
  const byDay = Array.from({ length: kDays }, (_, i) => ({
    date: new Date(start + i * 86_400_000).toISOString().slice(0, 10),
    prompts: 200 + ((i * 37) % 90),
    responses: 190 + ((i * 53) % 80),
    errors: (i * 7) % 12,
  }));
  const byProject = Array.from({ length: kProjects }, (_, i) => ({ projectId: `p${i}`, projectName: `Project ${i}`, prompts: 300 + i * 11, responses: 280 + i * 9, errors: i % 7 }));
  return {
    totalPrompts: 22_000,
    totalResponses: 21_000,
    totalErrors: 480,
    errorRate: 2.2,
    avgDurationMs: 4200,
    totalTokens: 9_800_000,
    byDay,
    byProject,
    quotaUsage: { projects: kProjects, members: 12, messagesLast24h: 900 },
    storageUsedBytes: 1.5e9,
  };
}

function agentsReply(): Record<string, unknown> {
  const registered = Array.from({ length: kProjects }, (_, i) => ({
    id: `a${i}`,
    name: `Agent ${i}`,
    provider: "claude",
    machineName: `box-${i % 5}`,
    kind: "desktop",
    status: "active",
    isOnline: i % 2 === 0,
    assignments: [{ projectId: `p${i}` }],
  }));
  const live = registered
    .filter((_, i) => i % 2 === 0)
    .map((a, i) => ({ projectName: `Project ${i * 2}`, data: { isAgent: true, agentId: a.id, agentName: a.name, agents: [{ agentId: a.id, agentName: a.name }] } }));
  return { data: { registered, live } };
}

const auditReply = () => ({
  data: Array.from({ length: 20 }, (_, i) => ({ id: `e${i}`, action: "message.send", details: { projectName: `Project ${i}` }, resourceType: "message", actorType: "user", createdAt: new Date(Date.now() - i * 60_000).toISOString() })),
});

// From the click on the section to the frame that shows the painted console;
// and from the last of the three replies to that frame.
async function timeConsole(page: Page): Promise<{ total: number; afterData: number }> {
  const before = await page.evaluate(() => performance.now());
  await page.locator(".settings-nav-item", { hasText: "Analytics" }).click();
  return page.evaluate(
    ({ since, projects }) =>
      new Promise<{ total: number; afterData: number }>((resolve) => {
        const dataAt = () =>
          Math.max(
            ...performance
              .getEntriesByType("resource")
              .filter((e) => e.startTime >= since && /\/api\/orgs\/[^/]+\/(stats|agents|audit)/.test(e.name))
              .map((e) => (e as PerformanceResourceTiming).responseEnd),
          );
        const ready = () =>
          document.querySelectorAll(".console-row canvas").length >= 2 &&
          document.querySelectorAll(".fleet-card").length === projects &&
          document.querySelectorAll(".usage-card .sparkline").length === 4 &&
          document.querySelectorAll(".activity-list li").length === 20;
        const check = () => {
          if (ready())
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                const now = performance.now();
                resolve({ total: now - since, afterData: now - dataAt() });
              }),
            );
          else setTimeout(check, 2);
        };
        check();
      }),
    { since: before, projects: kProjects },
  );
}

test("console first paint with 90 days x 50 projects", async ({ browser }) => {
  const who = await account("bench");
  const orgs = (await call(who.token, "GET", "/api/orgs")).body.orgs as { id: string }[];
  await call(null, "POST", `/__devserver/orgs/${orgs[0]!.id}/billing`, { plan: "team" });
  const stats = JSON.stringify(statsReply());
  const agents = JSON.stringify(agentsReply());
  const audit = JSON.stringify(auditReply());
  const cold: { total: number; afterData: number }[] = [];
  const warm: { total: number; afterData: number }[] = [];
  for (let run = 0; run < kRuns; run++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.route(/\/api\/orgs\/[^/]+\/stats/, (r) => r.fulfill({ contentType: "application/json", body: stats }));
    await context.route(/\/api\/orgs\/[^/]+\/agents$/, (r) => r.fulfill({ contentType: "application/json", body: agents }));
    await context.route(/\/api\/orgs\/[^/]+\/audit/, (r) => r.fulfill({ contentType: "application/json", body: audit }));
    const page = await openApp(context, who);
    await page.evaluate(() => (window.location.hash = "settings/general"));
    await page.locator(".settings-nav-item", { hasText: "Analytics" }).waitFor();
    cold.push(await timeConsole(page));
    await page.locator(".settings-nav-item", { hasText: "General" }).click();
    warm.push(await timeConsole(page));
    await context.close();
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const ms = (xs: { total: number; afterData: number }[], k: "total" | "afterData") => `${median(xs.map((x) => x[k])).toFixed(0)} ms`;
  console.log(
    `console: first paint with ${kDays} days x ${kProjects} projects, ${kProjects} agents (target under 300 ms): ` +
      `first time ${ms(cold, "total")} from the click (code loaded on demand), ${ms(cold, "afterData")} after the replies; ` +
      `again ${ms(warm, "total")} from the click, ${ms(warm, "afterData")} after the replies (medians of ${kRuns})`,
  );
});
