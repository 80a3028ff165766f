import { isDesktop } from "./hostIpc.ts";
import { processPlugin, updaterPlugin } from "./pluginCommands.ts";

export const updateQuestion = (version: string): string => `Tovanix ${version} is available. Download and install?`;

// Asks the updater once; on the user's yes installs and restarts. Never fails.
export async function checkForUpdate(confirm: (question: string) => boolean = (q) => window.confirm(q)): Promise<void> {
  if (!isDesktop) return;
  try {
    const update = await updaterPlugin.check();
    if (!update || !update.version) return;
    if (!confirm(updateQuestion(update.version))) return;
    await updaterPlugin.downloadAndInstall();
    await processPlugin.relaunch();
  } catch {
    // Update failures are silent.
  }
}
