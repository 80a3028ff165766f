import { readFile } from "node:fs/promises";
import { test, expect, loopbackOnly } from "../support/fixtures.ts";
import { account, sharedProject } from "../support/service.ts";
import { bubble, chatTitle, openApp, projectRow } from "../support/app.ts";

test("project chat: select by address, send text and a file, the other member downloads it byte for byte", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Chat room");
  const annContext = await browser.newContext();
  const bobContext = await browser.newContext();
  try {
    for (const ctx of [annContext, bobContext]) await loopbackOnly(ctx);
    const annPage = await openApp(annContext, ann);
    await projectRow(annPage, projectId).click();
    await expect(annPage).toHaveURL(new RegExp(`#chat/${projectId}$`));
    await expect(chatTitle(annPage)).toHaveText("Chat room");

    // Opening the address selects the project.
    const bobPage = await openApp(bobContext, bob, `/app#chat/${projectId}`);
    await expect(chatTitle(bobPage)).toHaveText("Chat room");
    await expect(projectRow(bobPage, projectId)).toHaveAttribute("aria-current", "true");

    // The bubble shows "sending" until the service has stored the message.
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await annPage.route(`**/api/projects/${projectId}/messages`, async (route) => {
      if (route.request().method() === "POST") await held;
      await route.continue();
    });
    const field = annPage.getByRole("textbox", { name: "Message" });
    await field.fill("Hello Bob, the build is green");
    await field.press("Enter");
    const mine = bubble(annPage, "Hello Bob, the build is green");
    await expect(mine).toHaveAttribute("data-status", "sending");
    await expect(mine.locator(".bubble-status")).toHaveText("·");
    release();
    await expect(mine).toHaveAttribute("data-status", "done");
    await expect(mine.locator(".bubble-status")).toHaveText("✓");
    await expect(field).toHaveValue("");
    await expect(bubble(bobPage, "Hello Bob, the build is green")).toContainText(ann.username);

    // A file, every byte value, sent without text.
    const bytes = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7) % 256));
    await annPage.getByLabel("Files to attach").setInputFiles({ name: "notes.bin", mimeType: "application/octet-stream", buffer: bytes });
    await annPage.getByRole("button", { name: "Send message" }).click();
    await expect(bubble(annPage, "Shared 1 file(s)")).toHaveAttribute("data-status", "done");
    const download = bobPage.getByRole("button", { name: "Download notes.bin" });
    await expect(download).toBeVisible();
    const [file] = await Promise.all([bobPage.waitForEvent("download"), download.click()]);
    expect(file.suggestedFilename()).toBe("notes.bin");
    expect(Buffer.compare(await readFile(await file.path()), bytes)).toBe(0);

    // A reload keeps the place and the conversation.
    await bobPage.reload();
    await expect(chatTitle(bobPage)).toHaveText("Chat room");
    await expect(bubble(bobPage, "Hello Bob, the build is green")).toHaveCount(1);
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});
