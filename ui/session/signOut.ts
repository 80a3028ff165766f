// Ending the session on this machine, and replacing its token.
import { authStore } from "./authStore.ts";
import { writeStoredAuth } from "./storedAuth.ts";

const kStorageWaitMs = 1000;

export interface SignOutEffects {
  reload(): void;
}

// The reload drops the window's place ("#settings/general"), so whoever signs
// in next starts at their own first screen, not at the previous user's.
const pageEffects: SignOutEffects = {
  reload: () => {
    const { pathname, search } = window.location;
    window.history.replaceState(null, "", pathname + search);
    window.location.reload();
  },
};

// What the layers above must end before the sign-in goes (the realtime
// connection); each registration returns its removal.
const cleanups = new Set<() => void>();

export function onSignOut(cleanup: () => void): () => void {
  cleanups.add(cleanup);
  return () => cleanups.delete(cleanup);
}

export async function signOutLocally(effects: SignOutEffects = pageEffects): Promise<void> {
  for (const cleanup of cleanups) cleanup();
  authStore.getState().clearAuth();
  const write = writeStoredAuth(null).catch(() => {});
  await Promise.race([write, new Promise<void>((resolve) => setTimeout(resolve, kStorageWaitMs))]);
  effects.reload();
}

export async function replaceToken(token: string): Promise<void> {
  const { userId, username, setAuth } = authStore.getState();
  if (!userId || !username) return;
  setAuth(token, userId, username);
  await writeStoredAuth({ token, userId, username });
}
