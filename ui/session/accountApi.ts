// The account calls of the signed-in user, for the account screen and the
// terms gate. Each fails with "Not signed in." when no one is signed in.
import { apiFetch, kDownloadTimeLimitMs, NotSignedInError, readJson } from "../api/request.ts";
import { extractErrorMessage } from "../api/errorExtraction.ts";
import { authStore } from "./authStore.ts";
import { exportFileName } from "./exportFileName.ts";
import { signOutLocally, type SignOutEffects } from "./signOut.ts";
import { TERMS_VERSION } from "./terms.ts";

export interface AccountTerms {
  accepted?: boolean;
  version?: string | null;
  currentVersion?: string;
}

export interface Account {
  userId: string;
  username: string;
  isStaff: boolean;
  terms?: AccountTerms;
}

export const kExportLimitMessage = "You have exported your data several times today. Please try again tomorrow.";

async function failure(res: Response, fallback: string): Promise<Error> {
  return new Error(extractErrorMessage(await readJson(res), fallback));
}

function requireSignedIn(): void {
  if (!authStore.getState().token) throw new NotSignedInError();
}

export async function loadAccount(): Promise<Account> {
  requireSignedIn();
  const res = await apiFetch("/api/auth/me");
  if (!res.ok) throw await failure(res, "Could not load your account.");
  return (await readJson(res)) as Account;
}

export async function acceptTerms(): Promise<void> {
  requireSignedIn();
  const res = await apiFetch("/api/me/accept-terms", { method: "POST", body: { acceptTerms: true, termsVersion: TERMS_VERSION } });
  if (!res.ok) throw await failure(res, "Could not record your acceptance.");
}

export async function signOutEverywhere(effects?: SignOutEffects): Promise<void> {
  requireSignedIn();
  const res = await apiFetch("/api/auth/sessions", { method: "DELETE" });
  // 401: the session is already gone, which is what was asked.
  if (!res.ok && res.status !== 401) throw await failure(res, "Could not sign out everywhere.");
  await signOutLocally(effects);
}

export interface Downloader {
  save(blob: Blob, fileName: string): void;
}

const kReleaseAfterMs = 10_000;

export const browserDownloader: Downloader = {
  save(blob, fileName) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = fileName;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), kReleaseAfterMs);
  },
};

export async function exportAccountData(downloader: Downloader = browserDownloader, now: Date = new Date()): Promise<void> {
  requireSignedIn();
  const res = await apiFetch("/api/me/export", { timeLimitMs: kDownloadTimeLimitMs });
  if (res.status === 429) throw new Error(kExportLimitMessage);
  if (!res.ok) throw await failure(res, "Could not export your data.");
  const blob = await res.blob();
  downloader.save(blob, exportFileName(authStore.getState().username, now));
}

export async function previewAccountDeletion(): Promise<unknown> {
  requireSignedIn();
  const res = await apiFetch("/api/me/account-deletion");
  if (!res.ok) throw await failure(res, "Could not check what deleting your account involves.");
  const body = await readJson(res);
  return typeof body === "object" && body !== null && "data" in body ? (body as { data: unknown }).data : null;
}

export type DeletionConfirmation = { password: string } | { confirm: string };

export async function deleteAccount(confirmation: DeletionConfirmation): Promise<void> {
  requireSignedIn();
  const res = await apiFetch("/api/me", { method: "DELETE", body: confirmation });
  if (!res.ok) throw await failure(res, "Could not delete your account.");
}
