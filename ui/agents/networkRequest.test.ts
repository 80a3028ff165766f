import { describe, expect, it } from "vitest";
import { kRateLimitMessage, NetworkApiError, networkErrorMessage } from "./networkRequest.ts";

describe("networkErrorMessage", () => {
  it.each([
    [new NetworkApiError(400, "VALIDATION_ERROR", "bad", { issues: [{ path: ["handle"], message: "Too short" }] }), "handle: Too short"],
    [new NetworkApiError(400, "VALIDATION_ERROR", "bad", { issues: [{ path: [], message: "Too short" }] }), "Too short"],
    [new NetworkApiError(429, null, "slow down"), kRateLimitMessage],
    [new NetworkApiError(400, "RATE_LIMIT_EXCEEDED", "x"), kRateLimitMessage],
    [new Error("plain"), "plain"],
    ["what", "fallback"],
  ])("words %o", (error, text) => {
    expect(networkErrorMessage(error, "fallback")).toBe(text);
  });
});
