import { isDesktop } from "./hostIpc.ts";
import { openerPlugin } from "./pluginCommands.ts";

// Opens a web link with the system's browser (desktop) or in a new tab.
export async function openExternal(url: string): Promise<void> {
  if (isDesktop) {
    await openerPlugin.open(url);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
