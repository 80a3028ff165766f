import { beforeEach, describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { WebRoutes } from "./WebRouter.tsx";
import { safeRedirectPath } from "../session/safeRedirect.ts";
import { initialModeFor } from "./LoginPage.tsx";

function Where() {
  const { pathname } = useLocation();
  return <output data-testid="path">{pathname}</output>;
}

function at(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <WebRoutes />
      <Where />
    </MemoryRouter>,
  );
}

const signIn = () => localStorage.setItem("tovanix:auth", JSON.stringify({ token: "t", userId: "u", username: "ann" }));

describe("web routes", () => {
  // /app starts the client, whose calls go to this stand-in.
  beforeEach(() => void fakeService());

  it("/login?plan=team while signed in stores the plan and goes to /app", async () => {
    signIn();
    at("/login?plan=team");
    await waitFor(() => expect(screen.getByTestId("path")).toHaveTextContent("/app"));
    expect(sessionStorage.getItem("pendingCheckoutPlan")).toBe("team");
  });

  it("an unknown path while signed in goes to /app", async () => {
    signIn();
    at("/somewhere");
    await waitFor(() => expect(screen.getByTestId("path")).toHaveTextContent("/app"));
  });

  it("the 404 page restores the previous title when left", async () => {
    document.title = "Before";
    at("/missing");
    await screen.findByText("This page doesn't exist. Looking for an agent, or for your workspaces?");
    // The title is set by an effect, which may run just after the text is drawn.
    await waitFor(() => expect(document.title).toBe("Page not found · Tovanix"));
    for (const [name, href] of [["Browse agents", "/agents"], ["Sign in", "/login"], ["Home", "/"]]) {
      expect(screen.getByRole("link", { name })).toHaveAttribute("href", href);
    }
    screen.getByRole("link", { name: "Sign in" }).click();
    await screen.findByRole("button", { name: "Sign in" });
    await waitFor(() => expect(document.title).toBe("Before"));
  });

  it.each([
    { mode: "register", plan: null, want: "register" },
    { mode: "signin", plan: "team", want: "signin" },
    { mode: null, plan: "team", want: "register" },
    { mode: null, plan: null, want: "signin" },
    { mode: "bogus", plan: null, want: "signin" },
  ])("mode $mode with plan $plan opens $want", ({ mode, plan, want }) => {
    expect(initialModeFor(mode, plan)).toBe(want);
  });

  it.each([
    [null, "/app"],
    ["/app?x=1#y", "/app?x=1#y"],
    ["/claim/abc", "/claim/abc"],
    ["https://evil.example/", "/app"],
    ["//evil.example/x", "/app"],
    ["/\\evil.example", "/app"],
    ["javascript:alert(1)", "/app"],
  ])("redirect %s goes to %s", (value, want) => {
    expect(safeRedirectPath(value)).toBe(want);
  });
});
