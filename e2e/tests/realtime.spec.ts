import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, call, sharedProject, webUrl, type Account } from "../support/service.ts";
import type { BrowserContext, Page } from "@playwright/test";

async function openApp(context: BrowserContext, who: Account): Promise<Page> {
  const page = await context.newPage();
  await page.goto(webUrl("/login"));
  await storeSignIn(page, who);
  await page.goto(webUrl("/app"));
  await expect(page.getByTestId("username")).toHaveText(who.username);
  return page;
}

test("two users who share a project see each other online", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Launch plan");

  // Two users, two separate browser profiles.
  const annContext = await browser.newContext();
  const bobContext = await browser.newContext();
  try {
    for (const ctx of [annContext, bobContext]) await loopbackOnly(ctx);
    // The chat header of the project tells who is online.
    const status = async (page: Page) => {
      await page.locator(`button[data-project-id="${projectId}"]`).click();
      return page.locator(".chat-header .chat-status");
    };
    const annPage = await openApp(annContext, ann);
    const annStatus = await status(annPage);
    await expect(annStatus).toHaveText("1 member online");

    const bobPage = await openApp(bobContext, bob);
    await expect(await status(bobPage)).toHaveText("2 members online");
    await expect(annStatus).toHaveText("2 members online");

    await bobPage.close();
    await expect(annStatus).toHaveText("1 member online");
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});

test("a new user without projects sees a project appear in the sidebar once its owner adds them", async ({ browser }) => {
  const owner = await account("owner");
  const newcomer = await account("newcomer");
  const created = await call(owner.token, "POST", "/api/projects", { name: "Open doors" });
  const projectId = (created.body.project as { id: string }).id;

  const context = await browser.newContext();
  try {
    await loopbackOnly(context);
    const page = await openApp(context, newcomer);
    await expect(page.getByText(`Welcome, ${newcomer.username}!`)).toBeVisible();
    await expect(page.locator("button[data-project-id]")).toHaveCount(0);

    const added = await call(owner.token, "POST", `/api/projects/${projectId}/members`, { username: newcomer.username });
    expect(added.status).toBe(201);
    const row = page.locator(`button[data-project-id="${projectId}"]`);
    await expect(row).toHaveText(/Open doors/);

    // Its channel is joined too: the owner's next message arrives live.
    await row.click();
    await call(owner.token, "POST", `/api/projects/${projectId}/messages`, { text: "Welcome aboard" });
    await expect(page.locator(".bubble-row", { hasText: "Welcome aboard" })).toBeVisible();
  } finally {
    await context.close();
  }
});
