// Recognising a Claude Code CLI too old for the model it was asked to use.

export const kOutdatedCliNotice =
  "Your Claude Code CLI is too old for the current model — run `claude update` on this machine, then try again.";

const kOutdatedPatterns = [/claude_code_version_too_old/i, /does not support this model[\s\S]{0,80}or newer is required/i];

// "API Error", an optional colon, optional white space, then a status code of
// exactly three digits.
const kApiErrorStart = /^\s*API Error:?\s*\d{3}(?![\p{L}\p{N}])/u;

const matchesOutdatedPattern = (text: string): boolean => kOutdatedPatterns.some((p) => p.test(text));

export function indicatesOutdatedCli(errorText: string): boolean {
  return errorText.includes(kOutdatedCliNotice) || matchesOutdatedPattern(errorText);
}

// A chunk or reply text that is the CLI's API error about an outdated version.
export function isOutdatedCliApiError(text: string): boolean {
  return kApiErrorStart.test(text) && matchesOutdatedPattern(text);
}
