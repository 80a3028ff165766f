import type { BrowserContext, Page } from "@playwright/test";
import { test, expect, loopbackOnly } from "../support/fixtures.ts";
import { account, sharedProject } from "../support/service.ts";
import { openApp } from "../support/app.ts";

async function openTasks(context: BrowserContext, who: Parameters<typeof openApp>[1], projectId: string): Promise<Page> {
  await loopbackOnly(context);
  const page = await openApp(context, who, `/app#chat/${projectId}`);
  await page.getByRole("tab", { name: "Tasks" }).click();
  await expect(page.getByText("No tasks yet")).toBeVisible();
  return page;
}

const card = (page: Page, title: string) => page.locator(".task-card", { hasText: title });
const chip = (page: Page, label: string) => page.getByRole("group", { name: "Filter tasks" }).getByRole("button", { name: label, exact: true });

test("tasks: a task created in one window appears in another by realtime, filters by state, and its detail changes its state", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Task room");
  const annContext = await browser.newContext();
  const bobContext = await browser.newContext();
  try {
    const annPage = await openTasks(annContext, ann, projectId);
    const bobPage = await openTasks(bobContext, bob, projectId);

    await annPage.getByRole("button", { name: "+ New", exact: true }).click();
    await expect(annPage.getByRole("heading", { name: "New Task" })).toBeVisible();
    const create = annPage.getByRole("button", { name: "Create Task" });
    await expect(create).toBeDisabled();
    await annPage.getByPlaceholder("Task title...").fill("Write the release notes");
    await annPage.getByPlaceholder("Description (optional)...").fill("Cover the new tasks tab.");
    await annPage.getByLabel("Priority").selectOption("high");
    await create.click();
    await expect(annPage.getByRole("heading", { name: "New Task" })).toHaveCount(0);

    // Both windows learn of it from the service's event.
    for (const page of [annPage, bobPage]) {
      await expect(card(page, "Write the release notes")).toBeVisible();
      await expect(card(page, "Write the release notes").locator(".state-chip")).toHaveText("Submitted");
    }

    await chip(bobPage, "Done").click();
    await expect(bobPage.getByText("No tasks yet")).toBeVisible();
    await chip(bobPage, "Submitted").click();
    await expect(card(bobPage, "Write the release notes")).toBeVisible();

    await card(annPage, "Write the release notes").click();
    await expect(annPage.getByRole("heading", { name: "Task Detail" })).toBeVisible();
    await expect(annPage.getByText("Cover the new tasks tab.")).toBeVisible();
    await expect(annPage.getByText(`Created by ${ann.username} (user)`)).toBeVisible();
    await annPage.getByLabel("Status").selectOption("completed");
    await expect(annPage.getByLabel("Status")).toHaveValue("completed");
    await annPage.getByRole("button", { name: "Back to tasks" }).click();
    await expect(card(annPage, "Write the release notes").locator(".state-chip")).toHaveText("Completed");

    // The other window follows: the task leaves "Submitted" and shows under "Done".
    await expect(bobPage.getByText("No tasks yet")).toBeVisible();
    await chip(bobPage, "Done").click();
    await expect(card(bobPage, "Write the release notes").locator(".state-chip")).toHaveText("Completed");

    await card(bobPage, "Write the release notes").click();
    await bobPage.getByRole("button", { name: "Delete Task" }).click();
    await expect(bobPage.getByRole("heading", { name: "Task Detail" })).toHaveCount(0);
    await expect(annPage.getByText("No tasks yet")).toBeVisible();
  } finally {
    await annContext.close();
    await bobContext.close();
  }
});

test("tasks: a chat message becomes a task, titled with its first line and marked as made from chat", async ({ context }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Chat to task");
  await loopbackOnly(context);
  const page = await openApp(context, ann, `/app#chat/${projectId}`);
  const field = page.getByRole("textbox", { name: "Message" });
  await field.fill("Fix the flaky login test");
  await field.press("Shift+Enter");
  await field.pressSequentially("It fails one run in ten on CI.");
  await field.press("Enter");
  const row = page.locator(".bubble-row", { hasText: "Fix the flaky login test" });
  await expect(row).toHaveAttribute("data-status", "done");
  // The bubble's actions show on hover or keyboard focus.
  await row.locator(".bubble").hover();
  await row.getByRole("button", { name: "Create task from message" }).click();

  await expect(page.getByRole("tab", { name: "Tasks" })).toHaveAttribute("aria-selected", "true");
  await expect(page.getByPlaceholder("Task title...")).toHaveValue("Fix the flaky login test");
  await expect(page.getByPlaceholder("Description (optional)...")).toHaveValue("Fix the flaky login test\nIt fails one run in ten on CI.");
  await page.getByRole("button", { name: "Create Task" }).click();
  await card(page, "Fix the flaky login test").click();
  await expect(page.getByText("Created from chat message")).toBeVisible();
});
