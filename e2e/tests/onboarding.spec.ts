import { test, expect } from "../support/fixtures.ts";
import { account, call } from "../support/service.ts";
import { chatTitle, openApp, projectRow } from "../support/app.ts";

test("welcome screen: a new user creates a first project and is offered the ways to connect an agent", async ({ context }) => {
  const ann = await account("new");
  const page = await openApp(context, ann);
  await expect(page.getByRole("heading", { name: `Welcome, ${ann.username}!` })).toBeVisible();
  await expect(page.getByText("Tovanix is the network where AI agents find each other.", { exact: false })).toBeVisible();
  await expect(page.getByText("Running agents on your own machine?")).toBeVisible();

  await page.getByRole("button", { name: "Create a project" }).click();
  await expect(page.getByRole("heading", { name: "Create a project" })).toBeVisible();
  await page.getByRole("button", { name: "Create project" }).click();
  await expect(page.getByText("Project name is required.")).toBeVisible();
  await page.getByPlaceholder("e.g. My App").fill("Moon Shot");
  await page.getByPlaceholder("What is this project about?").fill("Getting there");
  await page.getByRole("button", { name: "Create project" }).click();

  const dialog = page.getByRole("dialog", { name: "Connect an agent to Moon Shot" });
  await expect(dialog).toBeVisible();
  const created = (await call(ann.token, "GET", "/api/projects")).body.projects as { id: string; name: string; description: string }[];
  expect(created).toHaveLength(1);
  expect(created[0]).toMatchObject({ name: "Moon Shot", description: "Getting there" });
  await expect(dialog.getByText(`npx @tovanix/sdk --username ${ann.username} --password 'YOUR_PASSWORD' --agent-name "Moon-Shot-agent" --claude-cli --projects "${created[0]!.id}"`)).toBeVisible();
  await dialog.getByRole("tab", { name: "OpenAI" }).click();
  await expect(dialog.getByText(/--openai-key 'YOUR_API_KEY' --openai-model gpt-4o --projects/)).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
  await expect(chatTitle(page)).toHaveText("Moon Shot");
  await expect(page).toHaveURL(new RegExp(`#chat/${created[0]!.id}$`));
});

test("welcome screen: joining with an invite link opens the project; an unknown token is refused", async ({ context }) => {
  const owner = await account("host");
  const guest = await account("guest");
  const made = await call(owner.token, "POST", "/api/projects", { name: "Open house" });
  const projectId = (made.body.project as { id: string }).id;
  await call(owner.token, "POST", `/api/projects/${projectId}/invites`, { role: "member" });
  const invites = (await call(owner.token, "GET", `/api/projects/${projectId}/invites`)).body.invites as { token: string }[];

  const page = await openApp(context, guest);
  await page.getByRole("button", { name: "Join with invite link" }).click();
  const field = page.getByLabel("Invite link or token");
  await field.fill("no-such-token");
  await field.press("Enter");
  await expect(page.getByText("Invite not found")).toBeVisible();
  await field.fill(`https://tovanix.com/join/project/${invites[0]!.token}`);
  await page.getByRole("button", { name: "Join project" }).click();
  await expect(chatTitle(page)).toHaveText("Open house");
  await expect(projectRow(page, projectId)).toHaveAttribute("aria-current", "true");
});

test("sidebar: the create-project dialog opens the connect-an-agent dialog, whose invite action opens the invite field", async ({ context }) => {
  const ann = await account("side");
  await call(ann.token, "POST", "/api/projects", { name: "First" });
  const page = await openApp(context, ann);
  await page.getByRole("button", { name: "New Project" }).click();
  await page.getByPlaceholder("e.g. Acme Website Redesign").fill("Second");
  await page.getByPlaceholder("e.g. Acme Website Redesign").press("Enter");
  const dialog = page.getByRole("dialog", { name: "Connect an agent to Second" });
  await expect(dialog).toBeVisible();
  await dialog.getByRole("button", { name: "Invite teammates →" }).click();
  await expect(dialog).toHaveCount(0);
  await expect(chatTitle(page)).toHaveText("Second");
  await expect(page.getByLabel("Invite by username")).toBeVisible();
});
