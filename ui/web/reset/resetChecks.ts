// The reset form's checks, in the order they are made.

export const kBothRequired = "Both fields are required.";
export const kPasswordsDiffer = "Passwords do not match.";
export const kPasswordTooShort = "Password must be at least 8 characters.";
export const kMinPasswordLength = 8;

export function resetProblem(password: string, confirm: string): string | null {
  if (password === "" || confirm === "") return kBothRequired;
  if (password !== confirm) return kPasswordsDiffer;
  if (password.length < kMinPasswordLength) return kPasswordTooShort;
  return null;
}
