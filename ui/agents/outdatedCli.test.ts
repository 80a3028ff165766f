import { describe, expect, it } from "vitest";
import { indicatesOutdatedCli, isOutdatedCliApiError, kOutdatedCliNotice } from "./outdatedCli.ts";

const tooOld = 'API Error: 400 {"type":"error","error":{"message":"claude_code_version_too_old"}}';
const newerRequired = "The model claude-x does not support this model version; Claude Code 2.1 or newer is required";

describe("indicatesOutdatedCli", () => {
  it.each([
    { text: `Run failed: ${kOutdatedCliNotice}`, yes: true },
    { text: "error CLAUDE_CODE_VERSION_TOO_OLD", yes: true },
    { text: newerRequired, yes: true },
    { text: "Does Not Support This Model.\nVersion 2.1 OR NEWER IS REQUIRED", yes: true },
    { text: `does not support this model${"x".repeat(80)}or newer is required`, yes: true },
    { text: `does not support this model${"x".repeat(81)}or newer is required`, yes: false },
    { text: "or newer is required; does not support this model", yes: false },
    { text: "Agent exited with code 1", yes: false },
  ])("$text → $yes", ({ text, yes }) => {
    expect(indicatesOutdatedCli(text)).toBe(yes);
  });
});

describe("isOutdatedCliApiError", () => {
  it.each([
    { text: tooOld, yes: true },
    { text: `  \n${tooOld}`, yes: true },
    { text: "API Error 400 claude_code_version_too_old", yes: true },
    { text: "API Error:400 claude_code_version_too_old", yes: true },
    { text: `API Error: 400 ${newerRequired}`, yes: true },
    { text: "API Error: 4000 claude_code_version_too_old", yes: false },
    { text: "API Error: 40 claude_code_version_too_old", yes: false },
    { text: "API Error: 400x claude_code_version_too_old", yes: false },
    { text: "API Error: 500 Internal server error", yes: false },
    { text: "Note: API Error: 400 claude_code_version_too_old", yes: false },
    { text: "claude_code_version_too_old", yes: false },
    { text: kOutdatedCliNotice, yes: false },
  ])("$text → $yes", ({ text, yes }) => {
    expect(isOutdatedCliApiError(text)).toBe(yes);
  });
});
