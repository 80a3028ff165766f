import { apiFetch, readJson } from "../../api/request.ts";
import { errorText, extractErrorMessage } from "../../api/errorExtraction.ts";
import { linkBaseUrl } from "../linkBaseUrl.ts";

export const kResetFailed = "Reset failed.";

// Sets a new password with the e-mailed token: null on success, else the
// message to show.
export async function resetPassword(token: string, newPassword: string): Promise<string | null> {
  try {
    const res = await apiFetch("/api/auth/reset-password", { method: "POST", auth: "none", baseUrl: linkBaseUrl(), body: { token, newPassword } });
    if (res.ok) return null;
    return extractErrorMessage(await readJson(res), kResetFailed);
  } catch (e) {
    return `Network error: ${errorText(e)}`;
  }
}
