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
    const annPage = await openApp(annContext, ann);
    const row = (page: Page) => page.locator(`li[data-project-id="${projectId}"] .online-count`);
    await expect(row(annPage)).toHaveText("1 online");

    const bobPage = await openApp(bobContext, bob);
    await expect(row(bobPage)).toHaveText("2 online");
    await expect(row(annPage)).toHaveText("2 online");

    await bobPage.close();
    await expect(row(annPage)).toHaveText("1 online");
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});
