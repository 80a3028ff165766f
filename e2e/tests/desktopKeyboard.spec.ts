// A newcomer on the desktop program with the keyboard alone: registers,
// creates a project with a local agent, mentions it, reads its reply and
// stops a run. Keys go in through WebDriver's input actions; focus moves only
// by Tab, and every stop on the way shows a focus ring. The connect-an-agent
// dialog takes the focus and Escape closes it.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, expect } from "../support/fixtures.ts";
import { uniqueName } from "../support/service.ts";
import { desktopBinary, kShowsText, launchDesktop, tempDir, type DesktopSession } from "../support/desktop.ts";
import { writeDesktopSettings } from "../support/desktopSettings.ts";
import { kKey, named, press, tabTo, typeText } from "../support/desktopKeyboard.ts";
import { expectDesktopAccessible } from "../support/axe.ts";

const binary = desktopBinary();
test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");
test.setTimeout(240_000);

// A custom agent: asked to count, it counts slowly for a minute; otherwise it
// greets and repeats the message.
function newcomerAgent(dir: string): string {
  const script = join(dir, "newcomer-agent");
  writeFileSync(
    script,
    `#!/bin/bash
case "$1" in
  *count*) for i in $(seq 1 300); do echo "step $i"; sleep 0.2; done ;;
  *) echo "Hello, newcomer."; echo "You asked: \${1##*$'\\n'}" ;;
esac
`,
  );
  chmodSync(script, 0o755);
  return script;
}

const kFindBubble = 'const row = [...document.querySelectorAll(".bubble-row")].find((r) => r.textContent.includes(arguments[0]));';
const bubbleIs = (condition: string) => `${kFindBubble} return Boolean(row && (${condition}));`;

async function fillField(desktop: DesktopSession, placeholder: string, text: string): Promise<void> {
  await tabTo(desktop, named(placeholder), `the field "${placeholder}"`);
  await typeText(desktop, text);
}

// Types the start of the agent's name, takes it from the suggestions with Tab, and sends.
async function mention(desktop: DesktopSession, text: string): Promise<void> {
  await typeText(desktop, "@Age");
  await desktop.waitFor(`return document.querySelector('[role="listbox"][aria-label="Mention an agent"]')?.textContent.includes("Agent");`, "the mention suggestions", 10_000);
  await press(desktop, kKey.Tab);
  expect(await desktop.execute<string>("return document.activeElement.value;")).toBe("@Agent ");
  await typeText(desktop, text);
  // The agent may have answered within the composer's cooldown after the last send.
  await desktop.waitFor(`return document.querySelector('button[aria-label="Send message"]')?.disabled === false;`, "the composer ready to send", 5_000);
  await press(desktop, kKey.Enter);
}

test("desktop, keyboard only: register, create a project with a local agent, mention it, read the reply, stop a run", async () => {
  const username = uniqueName("keys");
  const password = "a long password";
  const home = tempDir("tovanix-keyboard-");
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  writeDesktopSettings(home, { signedIn: null, machineName: "" });
  const agent = newcomerAgent(home);

  const desktop = await launchDesktop(binary!, home);
  try {
    // Registration: the desktop opens on it.
    await desktop.waitFor(kShowsText, "the registration form", 30_000, "Create account");
    await expectDesktopAccessible(desktop, "the desktop's registration");
    await fillField(desktop, "Choose a username", username);
    await fillField(desktop, "Choose a password", password);
    await fillField(desktop, "Re-enter your password", password);
    await tabTo(desktop, (f) => f.type === "checkbox", "the terms checkbox");
    await press(desktop, kKey.Space);
    await tabTo(desktop, named("Create account"), "Create account");
    await press(desktop, kKey.Enter);
    await desktop.waitFor(kShowsText, "the welcome screen", 30_000, `Welcome, ${username}!`);

    // A project with a local agent: a custom command.
    await tabTo(desktop, named("Create a project"), "Create a project");
    await press(desktop, kKey.Enter);
    // The form's code loads on demand: a person waits for the form before pressing Tab.
    await desktop.waitFor(`return document.querySelector('input[placeholder="e.g. My App"]') !== null;`, "the create-project form", 30_000);
    await fillField(desktop, "e.g. My App", "Keys");
    await fillField(desktop, "e.g. Coder (no spaces)", "Agent");
    await tabTo(desktop, (f) => f.tag === "select" && f.name.includes("Custom"), "the agent backend");
    await press(desktop, kKey.End);
    expect(await desktop.execute<string>("return document.activeElement.value;")).toBe("custom");
    await fillField(desktop, "e.g. C:\\Users\\you\\Code\\my-project", work);
    await fillField(desktop, "e.g. my-agent --prompt {prompt}", `'${agent}' {prompt}`);
    await expectDesktopAccessible(desktop, "creating a project with a local agent");
    await tabTo(desktop, named("Create project & register agent"), "Create project & register agent");
    await press(desktop, kKey.Enter);

    // The connect-an-agent dialog takes the focus; Escape closes it.
    await desktop.waitFor(kShowsText, "the connect-an-agent dialog", 30_000, "Connect an agent to Keys");
    await desktop.waitFor("return document.activeElement?.closest('[role=\"dialog\"]') !== null;", "the focus in the dialog", 5_000);
    await press(desktop, kKey.Escape);
    await desktop.waitFor("return !document.querySelector('[role=\"dialog\"]');", "the dialog closed", 5_000);
    await desktop.waitFor(kShowsText, "the project online", 30_000, "1 agent");

    // A mention from the composer; the reply arrives in the message log.
    await tabTo(desktop, named("Message"), "the message field");
    await mention(desktop, "hello");
    await desktop.waitFor(bubbleIs('row.dataset.status === "done"'), "the agent's reply", 30_000, "Hello, newcomer.");
    const log = await desktop.execute<{ role: string | null; label: string | null; text: string }>(
      `const log = document.querySelector('[role="log"]'); return { role: log?.getAttribute("role") ?? null, label: log?.getAttribute("aria-label") ?? null, text: log?.textContent ?? "" };`,
    );
    expect(log).toMatchObject({ role: "log", label: "Messages" });
    expect(log.text).toContain("You asked: @Agent hello");

    // A long run, stopped from its bubble: back from the composer to its Stop button.
    // The field, disabled while the reply streamed, has the focus back.
    await desktop.waitFor(`return document.activeElement?.getAttribute("aria-label") === "Message";`, "the focus back in the message field", 10_000);
    await mention(desktop, "count");
    await desktop.waitFor(bubbleIs('row.querySelector(".bubble-stop")'), "the running reply's Stop button", 30_000, "step 2");
    await tabTo(desktop, named("Stop"), "the Stop button", { back: true });
    await press(desktop, kKey.Enter);
    await desktop.waitFor(bubbleIs('row.dataset.status === "done" && row.textContent.includes("Stopped by the user.")'), "the stopped reply", 15_000, "step 2");
    // axe moves the focus as it checks, so it runs once the keys are done.
    await expectDesktopAccessible(desktop, "the desktop's chat with its agent's replies");

    // The desktop's own settings: the project's local agent.
    await desktop.execute(`location.hash = "settings/projects";`);
    await desktop.waitFor(kShowsText, "the local agents", 20_000, "Agent");
    await expectDesktopAccessible(desktop, "the desktop's projects settings");
  } finally {
    await desktop.close();
  }
});
