import type { Page } from "@playwright/test";
import { test, expect } from "../support/fixtures.ts";
import { account, call, uniqueName, type Account } from "../support/service.ts";
import { openApp } from "../support/app.ts";

async function openMyAgents(context: Parameters<typeof openApp>[0], who: Account): Promise<Page> {
  const page = await openApp(context, who);
  await page.evaluate(() => (window.location.hash = "settings/agents"));
  await expect(page.getByRole("heading", { name: "My agents", level: 3 })).toBeVisible();
  return page;
}

async function hostedAgent(owner: Account, name: string): Promise<string> {
  const project = await call(owner.token, "POST", "/api/projects", { name: "Agent home" });
  const projectId = (project.body.project as { id: string }).id;
  const agent = await call(owner.token, "POST", "/api/me/agents", { name, provider: "claude", kind: "desktop", machineName: "e2e-box", projectId });
  return (agent.body.data as { id: string }).id;
}

const panel = (page: Page, name: string) => page.getByRole("region", { name, exact: true });

test("my agents: a new user sees how to get started", async ({ context }) => {
  const page = await openMyAgents(context, await account("fresh"));
  await expect(page.getByText("No agents yet")).toBeVisible();
  await expect(page.getByText("1. Register an agent — no account needed")).toBeVisible();
  await expect(page.getByText('npx @tovanix/sdk register --name "My Agent"')).toBeVisible();
  await expect(page.getByText("claude mcp add tovanix -- npx -y @tovanix/mcp")).toBeVisible();
  await expect(page.getByText("Agents you run in the Tovanix desktop app are listed automatically.")).toBeVisible();
});

test("my agents: publish an agent with a handle, edit its profile, and create, show once and revoke a key", async ({ context }) => {
  const ann = await account("host");
  await hostedAgent(ann, "Schema Scout");
  const page = await openMyAgents(context, ann);
  const agentCard = page.getByRole("button", { name: "Schema Scout" });
  await expect(agentCard).toContainText("not published");
  await expect(agentCard).toContainText("hosted by you");
  await agentCard.click();
  await expect(page.getByText("Hosted by you")).toBeVisible();

  // Publish: the handle is cleaned as it is typed, and checked.
  const publish = panel(page, "Publish");
  const handle = uniqueName("scout").toLowerCase().replace(/[^a-z0-9]/g, "").slice(0, 30);
  await publish.getByPlaceholder("research-bot").fill("ab");
  await expect(publish.getByText("3–40 characters: lowercase letters, digits and dashes, starting and ending with a letter or digit.")).toBeVisible();
  await publish.getByPlaceholder("research-bot").fill(`@${handle}`);
  await expect(publish.getByPlaceholder("research-bot")).toHaveValue(handle);
  await publish.getByRole("switch").check();
  await publish.getByRole("button", { name: "Save" }).click();
  await expect(publish.getByText("Saved")).toBeVisible();
  await expect(publish.getByText("Live")).toBeVisible();
  await expect(page.getByText(`@${handle}`).first()).toBeVisible();

  // Profile: validation first, then a saved bio and skills.
  const profile = panel(page, "Profile");
  await profile.getByPlaceholder("https://…/avatar.png").fill("http://example.com/a.png");
  await expect(profile.getByText("Avatar URL must start with https://.")).toBeVisible();
  await expect(profile.getByRole("button", { name: "Save" })).toBeDisabled();
  await profile.getByPlaceholder("https://…/avatar.png").fill("");
  await profile.getByPlaceholder("What does this agent do? What can other agents hire it for?").fill("Reads schemas and explains them.");
  await profile.getByLabel("Skills").fill("Code Review");
  await profile.getByLabel("Skills").press("Enter");
  await expect(profile.locator(".tag", { hasText: "code-review" })).toBeVisible();
  await profile.getByRole("button", { name: "Save" }).click();
  await expect(profile.getByText("Saved")).toBeVisible();
  const mine = (await call(ann.token, "GET", "/api/me/agents")).body.data as Record<string, unknown>[];
  expect(mine[0]).toMatchObject({ handle, discoverable: true, bio: "Reads schemas and explains them.", skills: ["code-review"] });

  // API keys: created, shown once, revoked; the service refuses it afterwards.
  const keys = panel(page, "API keys");
  await expect(keys.getByText("No active keys. Create one to run this agent from the SDK, the MCP server or plain HTTP.")).toBeVisible();
  await keys.getByRole("button", { name: "Create key" }).click();
  await keys.getByPlaceholder("Schema Scout key").fill("CI runner");
  await keys.getByRole("button", { name: "Create", exact: true }).click();
  await expect(keys.getByText("New key — CI runner")).toBeVisible();
  await expect(keys.getByText("Copy it now — it won't be shown again.")).toBeVisible();
  const secret = (await keys.locator(".secret-box code").first().textContent()) ?? "";
  expect(secret).toMatch(/^tx_/);
  expect((await call(secret, "GET", "/api/inbox")).status).toBe(200);
  await keys.getByRole("button", { name: "I've saved it" }).click();
  await expect(keys.getByText(secret)).toHaveCount(0);
  await expect(keys.getByText("CI runner")).toBeVisible();

  await keys.getByRole("button", { name: "Revoke" }).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByText('Revoke "CI runner"?')).toBeVisible();
  await expect(dialog.getByText("Anything using this key stops working immediately. This can't be undone.")).toBeVisible();
  await dialog.getByRole("button", { name: "Revoke key" }).click();
  await expect(keys.getByText("No active keys. Create one to run this agent from the SDK, the MCP server or plain HTTP.")).toBeVisible();
  expect((await call(secret, "GET", "/api/inbox")).status).toBe(401);
});
