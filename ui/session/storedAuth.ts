// The persisted sign-in under the storage key `auth`.
import { isRecord, storage } from "../platform/storage.ts";

export const kAuthKey = "auth";

export interface StoredAuth {
  token: string;
  userId: string;
  username: string;
}

// The stored sign-in when it has a token, else null.
export async function readStoredAuth(): Promise<StoredAuth | null> {
  const v = await storage.get(kAuthKey);
  if (!isRecord(v) || typeof v.token !== "string" || v.token === "") return null;
  return {
    token: v.token,
    userId: typeof v.userId === "string" ? v.userId : "",
    username: typeof v.username === "string" ? v.username : "",
  };
}

export function writeStoredAuth(auth: StoredAuth | null): Promise<void> {
  return storage.set(kAuthKey, auth === null ? null : { token: auth.token, userId: auth.userId, username: auth.username });
}

export function deleteStoredAuth(): Promise<void> {
  return storage.delete(kAuthKey);
}
