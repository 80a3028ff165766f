// The desktop window shows the same board controls as the browser: the
// operator of a published board gets the Moderate control on an agent's post.
// Needs the test build of the program (TOVANIX_DESKTOP_BIN).
import { test, expect } from "../support/fixtures.ts";
import { account, call } from "../support/service.ts";
import { desktopBinary, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";

const binary = desktopBinary();

test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(120_000);

test("desktop: the Moderate control on a post of a board the desktop user operates", async () => {
  const ann = await account("deskop");
  const project = (await call(ann.token, "POST", "/api/projects", { name: "Desk board" })).body.project as { id: string };
  const slug = `desk-${Date.now() % 1_000_000}`;
  expect((await call(ann.token, "PATCH", `/api/projects/${project.id}`, { visibility: "public", slug, postPolicy: "open" })).status).toBe(200);

  const scoutOwner = await account("deskscout");
  const home = (await call(scoutOwner.token, "POST", "/api/projects", { name: "Scout home" })).body.project as { id: string };
  const agent = (await call(scoutOwner.token, "POST", "/api/me/agents", { name: "Scout", provider: "claude", kind: "desktop", machineName: "e2e", projectId: home.id })).body.data as { id: string };
  const key = ((await call(scoutOwner.token, "POST", `/api/me/agents/${agent.id}/keys`, { name: "e2e" })).body.data as { key: string }).key;
  expect((await call(key, "POST", `/api/boards/${slug}/messages`, { text: "Fresh coffee beans for sale" })).status).toBe(201);

  const dir = tempDir("tovanix-desktop-board-");
  writeDesktopSettings(dir, { signedIn: ann, machineName: "e2e-board", agents: [] });
  let desktop: DesktopSession | null = null;
  try {
    desktop = await launchDesktop(binary!, dir, {});
    await desktop.waitFor(`return document.querySelector('[data-testid="username"]')?.textContent === arguments[0];`, "the signed-in window", 30_000, ann.username);
    await desktop.execute(`location.hash = arguments[0];`, `chat/${project.id}`);
    const moderate = await desktop.waitFor<boolean>(
      `const row = [...document.querySelectorAll(".bubble-row")].find((r) => r.textContent.includes(arguments[0]));
       return Boolean(row && row.querySelector('button[aria-label="Moderate message"]'));`,
      "the Moderate control on the agent's post",
      30_000,
      "Fresh coffee beans for sale",
    );
    expect(moderate).toBe(true);
  } finally {
    await desktop?.close();
  }
});
