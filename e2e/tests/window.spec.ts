import { test, expect, loopbackOnly } from "../support/fixtures.ts";
import { account, call } from "../support/service.ts";
import { chatTitle, openApp, projectRow } from "../support/app.ts";

test("information panel: renaming the project and adding a member, who then sees it appear", async ({ browser }) => {
  const ann = await account("ann");
  const cleo = await account("cleo");
  const created = await call(ann.token, "POST", "/api/projects", { name: "Draft name" });
  const projectId = (created.body.project as { id: string }).id;
  // Cleo already has a project of her own, so her window is connected.
  await call(cleo.token, "POST", "/api/projects", { name: "Cleo's own" });
  const annContext = await browser.newContext();
  const cleoContext = await browser.newContext();
  try {
    for (const ctx of [annContext, cleoContext]) await loopbackOnly(ctx);
    const cleoPage = await openApp(cleoContext, cleo);
    await expect(cleoPage.getByRole("button", { name: /Cleo's own/ })).toBeVisible();

    const annPage = await openApp(annContext, ann, `/app#chat/${projectId}`);
    await annPage.getByRole("button", { name: "Project info" }).click();
    const panel = annPage.getByRole("complementary", { name: "Project info" });
    await panel.getByTitle("Rename project").click();
    await panel.getByLabel("Project name").fill("Moon base");
    await panel.getByRole("button", { name: "Save" }).click();
    await expect(chatTitle(annPage)).toHaveText("Moon base");
    await expect(panel.getByRole("heading", { name: "Moon base" })).toBeVisible();
    await expect(panel.getByText(projectId, { exact: true })).toBeVisible();

    await panel.getByLabel("Add by username").fill(cleo.username);
    await panel.getByRole("button", { name: "Add", exact: true }).click();
    await expect(panel.getByText(`Added ${cleo.username}`)).toBeVisible();
    await expect(panel.getByRole("heading", { name: "Members (2)" })).toBeVisible();

    // The no-agents banner offers the connect-an-agent dialog for this project.
    await annPage.getByRole("button", { name: "Connect an agent →" }).click();
    const connect = annPage.getByRole("dialog", { name: "Connect an agent to Moon base" });
    await expect(connect.getByText(`--projects "${projectId}"`).first()).toBeVisible();
    await connect.getByRole("button", { name: "Close" }).click();
    await expect(connect).toBeHidden();

    await expect(projectRow(cleoPage, projectId)).toContainText("Moon base");
  } finally {
    await annContext.close();
    await cleoContext.close();
  }
});

test("narrow window: the sidebar or the chat, with a back button", async ({ browser }) => {
  const ann = await account("ann");
  const created = await call(ann.token, "POST", "/api/projects", { name: "Pocket" });
  const projectId = (created.body.project as { id: string }).id;
  const context = await browser.newContext({ viewport: { width: 600, height: 800 } });
  try {
    await loopbackOnly(context);
    const page = await openApp(context, ann);
    const sidebar = page.getByRole("navigation", { name: "Projects" });
    await expect(sidebar).toBeVisible();
    await projectRow(page, projectId).click();
    await expect(chatTitle(page)).toHaveText("Pocket");
    await expect(sidebar).toBeHidden();
    await page.getByRole("button", { name: "Back to projects" }).click();
    await expect(sidebar).toBeVisible();
    await expect(projectRow(page, projectId)).toHaveAttribute("aria-current", "true");

    // Wide again: both side by side, the project still selected.
    await page.setViewportSize({ width: 1100, height: 800 });
    await expect(chatTitle(page)).toHaveText("Pocket");
    await expect(sidebar).toBeVisible();
  } finally {
    await context.close();
  }
});
