import { describe, expect, it } from "vitest";
import { extractErrorDetail, extractErrorMessage, MessageApiError } from "./errorExtraction.ts";

describe("error message extraction", () => {
  it.each([
    { body: { error: "Username is already taken" }, want: "Username is already taken" },
    { body: { error: { code: "CONFLICT", message: "Username is already taken" } }, want: "Username is already taken" },
    { body: { error: "Too many", code: "RATE_LIMITED" }, want: "Too many" },
    { body: { error: { code: "X" } }, want: "fallback" },
    { body: { error: { message: 42 } }, want: "fallback" },
    { body: { message: "top-level message is not read" }, want: "fallback" },
    { body: null, want: "fallback" },
    { body: "plain text", want: "fallback" },
  ])("$body -> $want", ({ body, want }) => {
    expect(extractErrorMessage(body, "fallback")).toBe(want);
  });
});

describe("error detail extraction", () => {
  const long = "<html>" + "x".repeat(500);
  it.each([
    { status: 500, text: "", want: "HTTP 500" },
    { status: 502, text: long, want: long.slice(0, 200) },
    { status: 400, text: JSON.stringify({ error: { code: "VALIDATION_ERROR", message: "text is required" } }), want: "text is required (VALIDATION_ERROR)" },
    { status: 400, text: JSON.stringify({ error: { message: "text is required" } }), want: "text is required" },
    { status: 403, text: JSON.stringify({ error: "Not a member" }), want: "Not a member" },
    { status: 404, text: JSON.stringify({ other: 1 }), want: '{"other":1}' },
  ])("$status $text.length chars -> $want", ({ status, text, want }) => {
    expect(extractErrorDetail(status, text)).toBe(want);
  });

  it("MessageApiError reads persistMessage {status}: {detail}", () => {
    const e = new MessageApiError(403, "Not a member");
    expect(e.message).toBe("persistMessage 403: Not a member");
    expect([e.status, e.detail]).toEqual([403, "Not a member"]);
  });
});
