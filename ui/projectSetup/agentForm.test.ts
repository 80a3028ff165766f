import { describe, expect, it } from "vitest";
import { cleanAgentName } from "./agentOptions.ts";
import { confirmCapability } from "./AgentFields.tsx";

describe("a local agent's form", () => {
  it.each([
    ["my agent!", "my agent"],
    ["  Cödér_1 - x  ", "Cödér_1 - x"],
    ["!!!", ""],
  ])("cleans the name %j to %j", (typed, clean) => expect(cleanAgentName(typed)).toBe(clean));

  it("asks before full access; declining keeps the previous permission", () => {
    expect(confirmCapability("standard", "full", () => false)).toBe("standard");
    expect(confirmCapability("standard", "full", () => true)).toBe("full");
    expect(confirmCapability("full", "readonly", () => false)).toBe("readonly");
  });
});
