import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, sharedProject, webUrl, type Account } from "../support/service.ts";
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
