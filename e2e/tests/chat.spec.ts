import { test, expect, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, sharedProject, webUrl, type Account } from "../support/service.ts";
import type { BrowserContext, Page } from "@playwright/test";

async function openProject(context: BrowserContext, who: Account, projectName: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(webUrl("/login"));
  await storeSignIn(page, who);
  await page.goto(webUrl("/app"));
  await page.getByRole("button", { name: projectName }).click();
  return page;
}

test("project chat: a message written in one browser reaches the other member live", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  await sharedProject(ann, bob, "Chat room");
  const annContext = await browser.newContext();
  const bobContext = await browser.newContext();
  try {
    for (const ctx of [annContext, bobContext]) await loopbackOnly(ctx);
    const annPage = await openProject(annContext, ann, "Chat room");
    const bobPage = await openProject(bobContext, bob, "Chat room");
    await expect(bobPage.locator(".online-count").first()).toHaveText("2 online");

    const field = annPage.getByRole("textbox", { name: "Message" });
    await field.fill("Hello Bob, the build is green");
    await field.press("Enter");
    await expect(field).toHaveValue("");

    const mine = annPage.locator("li.chat-line", { hasText: "Hello Bob, the build is green" });
    await expect(mine).toHaveAttribute("data-status", "done");
    const theirs = bobPage.locator("li.chat-line", { hasText: "Hello Bob, the build is green" });
    await expect(theirs).toHaveCount(1);
    await expect(theirs).toContainText(ann.username);

    // A reload keeps the conversation: the history comes back from the service.
    await bobPage.reload();
    await bobPage.getByRole("button", { name: "Chat room" }).click();
    await expect(bobPage.locator("li.chat-line", { hasText: "Hello Bob, the build is green" })).toHaveCount(1);
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});
