// The sign-in screen's checks before anything is sent; null when the form may go.
import { kConsentRequired, kMismatch, kRequired } from "./signInTexts.ts";

export function signInProblem(username: string, password: string): string | null {
  return username.trim() === "" || password.trim() === "" ? kRequired : null;
}

export function registrationProblem(username: string, password: string, confirm: string, consent: boolean): string | null {
  if (username.trim() === "" || password.trim() === "") return kRequired;
  if (password !== confirm) return kMismatch;
  if (!consent) return kConsentRequired;
  return null;
}
