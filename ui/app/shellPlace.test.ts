import { describe, expect, it } from "vitest";
import { chatAddress, readPlace } from "./shellPlace.ts";

describe("the main window's place in the address", () => {
  it.each([
    { hash: "#settings", search: "", place: { view: "settings", section: null, projectId: null } },
    { hash: "#settings/billing", search: "", place: { view: "settings", section: "billing", projectId: null } },
    { hash: "", search: "?view=agents", place: { view: "settings", section: "agents", projectId: null } },
    { hash: "#chat/p-1", search: "?view=agents", place: { view: "settings", section: "agents", projectId: null } },
    { hash: "#chat/p-1", search: "", place: { view: "main", section: null, projectId: "p-1" } },
    { hash: "#chat/", search: "", place: { view: "main", section: null, projectId: null } },
    { hash: "#settingsx", search: "", place: { view: "main", section: null, projectId: null } },
    { hash: "", search: "", place: { view: "main", section: null, projectId: null } },
    { hash: "#chat/a%2Fb", search: "", place: { view: "main", section: null, projectId: "a/b" } },
  ])("$hash $search", ({ hash, search, place }) => {
    expect(readPlace(hash, search)).toEqual(place);
  });

  it("writes a project address that reads back as the same project", () => {
    expect(readPlace(chatAddress("x/y z"), "").projectId).toBe("x/y z");
  });
});
