// The desktop program's settings file (`tovanix.json` in its data folder), as
// a test or bench leaves it before starting the program: either a first run,
// before anyone has signed in, or an account signed in with its local agents.
// It writes the file only; the program's own folders (work, record) are the
// caller's.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { apiUrl, type Account } from "./service.ts";
import { desktopSettingsDir } from "./desktop.ts";

// An agent this machine hosts in a project, as the program keeps it.
export interface LocalAgent {
  projectId: string;
  projectName: string;
  projectDir: string;
  agentName: string;
  agentProvider: string;
  // "standard" unless given.
  capability?: string;
  // The account the agent belongs to; an earlier version stored none.
  accountId?: string;
  customCommand?: string;
}

export type DesktopSettings =
  // A first run: nobody has signed in, so there is nothing but the app's settings.
  | { signedIn: null; machineName: string }
  | {
      signedIn: Pick<Account, "token" | "userId" | "username">;
      machineName: string;
      agents: LocalAgent[];
      // Accounts whose messages may run this machine's agents without asking, per project.
      trusted?: Record<string, string[]>;
      // Further entries of the file (a chat cache, say).
      more?: Record<string, unknown>;
    };

const desktopSettingsFile = (home: string): string => join(desktopSettingsDir(home), "tovanix.json");

function storedAgent(a: LocalAgent): Record<string, unknown> {
  return {
    projectId: a.projectId,
    name: a.projectName,
    projectDir: a.projectDir,
    ablyChannelName: `tovanix:project:${a.projectId}`,
    agentName: a.agentName,
    agentInstructions: "",
    agentProvider: a.agentProvider,
    capability: a.capability ?? "standard",
    ...(a.accountId !== undefined ? { accountId: a.accountId } : {}),
    ...(a.customCommand !== undefined ? { customCommand: a.customCommand } : {}),
  };
}

// Writes the file into `home`'s data folder, which it makes; answers the file's path.
export function writeDesktopSettings(home: string, settings: DesktopSettings): string {
  const appSettings = { anthropicApiKey: null, openaiApiKey: null, googleApiKey: null, machineName: settings.machineName, apiBaseUrl: apiUrl() };
  const { signedIn } = settings;
  const contents =
    signedIn === null
      ? { app_settings: appSettings }
      : {
          schema_version: 2,
          auth: { token: signedIn.token, userId: signedIn.userId, username: signedIn.username },
          app_settings: appSettings,
          local_projects: settings.agents.map(storedAgent),
          ...(settings.trusted !== undefined ? { project_trust: settings.trusted } : {}),
          ...settings.more,
        };
  const file = desktopSettingsFile(home);
  mkdirSync(desktopSettingsDir(home), { recursive: true });
  writeFileSync(file, JSON.stringify(contents));
  return file;
}
