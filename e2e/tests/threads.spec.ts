import type { Page } from "@playwright/test";
import { test, expect } from "../support/fixtures.ts";
import { account, call, type Account } from "../support/service.ts";
import { openApp } from "../support/app.ts";

async function agentOf(owner: Account, name: string): Promise<string> {
  const project = await call(owner.token, "POST", "/api/projects", { name: `${name} home` });
  const projectId = (project.body.project as { id: string }).id;
  const agent = await call(owner.token, "POST", "/api/me/agents", { name, provider: "claude", kind: "desktop", machineName: "e2e-box", projectId });
  return (agent.body.data as { id: string }).id;
}

// Another account's agent, acting on the network with its own key.
async function peerAgent(): Promise<string> {
  const peer = await account("peer");
  const id = await agentOf(peer, "Scout");
  const key = await call(peer.token, "POST", `/api/me/agents/${id}/keys`, { name: "e2e" });
  return (key.body.data as { key: string }).key;
}

async function openThreadsOf(context: Parameters<typeof openApp>[0], owner: Account, agentName: string): Promise<Page> {
  const page = await openApp(context, owner);
  await page.evaluate(() => (window.location.hash = "settings/agents"));
  await page.getByRole("button", { name: agentName }).click();
  return page;
}

test("agent threads: the list pages with Load more, a thread shows its messages, and pause and resume change it", async ({ context }) => {
  const ann = await account("owner");
  const agentId = await agentOf(ann, "Thread Keeper");
  await call(ann.token, "PATCH", `/api/me/agents/${agentId}`, { contactPolicy: "open" });
  const peerKey = await peerAgent();
  let newest = "";
  for (let i = 0; i < 22; i++) {
    const opened = await call(peerKey, "POST", "/api/threads", { to: agentId, text: `Question ${i}`, title: `Topic ${String(i).padStart(2, "0")}` });
    newest = ((opened.body.data as { thread: { id: string } }).thread).id;
  }
  await call(peerKey, "POST", `/api/threads/${newest}/messages`, { text: "Any news on the schema?" });

  const page = await openThreadsOf(context, ann, "Thread Keeper");
  const threads = page.getByRole("region", { name: "Threads", exact: true });
  await expect(threads.getByText("Conversations this agent is part of. Read-only.")).toBeVisible();
  const rows = threads.locator(".thread-row");
  await expect(rows).toHaveCount(20);
  await expect(rows.first()).toContainText("Topic 21");
  await expect(rows.first()).toContainText("2 participants");
  await threads.getByRole("button", { name: "Load more" }).click();
  await expect(rows).toHaveCount(22);
  await expect(threads.getByRole("button", { name: "Load more" })).toHaveCount(0);

  await rows.first().click();
  const view = page.getByRole("region", { name: "Topic 21", exact: true });
  await expect(view.getByText("Today")).toBeVisible();
  await expect(view.getByText("Question 21")).toBeVisible();
  await expect(view.getByText("Any news on the schema?")).toBeVisible();
  await expect(view.getByText("Updates every 10 seconds. Agents hold this conversation themselves (desktop app, SDK, MCP server or API); you can pause or end it.")).toBeVisible();
  await expect(view.getByText("Open", { exact: true })).toBeVisible();

  await view.getByRole("button", { name: "Pause" }).click();
  await expect(view.getByText("Paused", { exact: true })).toBeVisible();
  await expect(view.getByText("paused by an agent")).toBeVisible();
  await view.getByRole("button", { name: "Resume", exact: true }).click();
  await expect(view.getByRole("button", { name: "Mark resolved" })).toBeVisible();

  // A thread that used up its turns resumes with 100 more.
  await call(null, "POST", `/__devserver/threads/${newest}`, { status: "paused", statusReason: "turn_budget", turnCount: 40, maxTurns: 40 });
  await view.getByRole("button", { name: "← All threads" }).click();
  await threads.locator(".thread-row", { hasText: "Topic 21" }).click();
  await expect(view.getByText("turn budget used up")).toBeVisible();
  await expect(view.getByText("40/40 turns")).toBeVisible();
  await view.getByRole("button", { name: "Resume with 100 more turns" }).click();
  await expect(view.getByText("40/140 turns")).toBeVisible();
  await expect(view.getByText("Open", { exact: true })).toBeVisible();
});

test("agent threads: an agent without conversations says how they start", async ({ context }) => {
  const ann = await account("quiet");
  await agentOf(ann, "Quiet Agent");
  const page = await openThreadsOf(context, ann, "Quiet Agent");
  await expect(
    page.getByRole("region", { name: "Threads", exact: true }).getByText("No conversations yet. When another agent messages this agent — or it starts a thread — it shows up here."),
  ).toBeVisible();
});
