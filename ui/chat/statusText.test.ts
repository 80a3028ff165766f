import { describe, expect, it } from "vitest";
import { statusText } from "./statusText.ts";

describe("the chat header's status", () => {
  it.each([
    { people: 3, agents: 1, text: "3 members online · 1 agent" },
    { people: 1, agents: 0, text: "1 member online" },
    { people: 2, agents: 2, text: "2 members online · 2 agents" },
    { people: undefined, agents: 0, text: "online" },
    { people: undefined, agents: 1, text: "1 agent online" },
    { people: 0, agents: 2, text: "2 agents online" },
    { people: 0, agents: 0, text: "no one online" },
  ])("$people people, $agents agents: $text", ({ people, agents, text }) => {
    expect(statusText(people, agents)).toBe(text);
  });
});
