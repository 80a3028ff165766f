import { describe, expect, it } from "vitest";
import { insertMention, mentionCandidates, mentionQueryAt } from "./mentionCompletion.ts";

const agents = [
  { connectionId: "c1", agentName: "Builder", machineName: "studio" },
  { connectionId: "c2", agentName: "reviewer" },
  { connectionId: "c3", agentName: "Bob" },
];

describe("mention completion", () => {
  it.each([
    ["@ at the start", "@bu", 3, { start: 0, query: "bu" }],
    ["after a space", "hi @bu", 6, { start: 3, query: "bu" }],
    ["after a new line", "hi\n@", 4, { start: 3, query: "" }],
    ["directly after a letter", "mail@bu", 7, null],
    ["white space in the query", "@bu ild", 7, null],
    ["caret before the @", "hi @bu", 2, null],
    ["caret inside the query", "hi @build", 6, { start: 3, query: "bu" }],
    ["the last @ counts", "@x @re", 6, { start: 3, query: "re" }],
    ["no @", "hello", 5, null],
    ["empty text", "", 0, null],
  ] as const)("query: %s", (_name, text, caret, expected) => {
    expect(mentionQueryAt(text, caret)).toEqual(expected);
  });

  it.each([
    ["", ["Builder", "reviewer", "Bob"]],
    ["B", ["Builder", "Bob"]],
    ["bu", ["Builder"]],
    ["EVI", ["reviewer"]],
    ["zz", []],
  ])("candidates for %j", (query, names) => {
    expect(mentionCandidates(agents, query).map((a) => a.agentName)).toEqual(names);
  });

  it("replaces the @ and the query with the name and a space, caret after it", () => {
    expect(insertMention("hi @bu there", { start: 3, query: "bu" }, "Builder")).toEqual({ text: "hi @Builder  there", caret: 12 });
    expect(insertMention("@", { start: 0, query: "" }, "Bob")).toEqual({ text: "@Bob ", caret: 5 });
  });
});
