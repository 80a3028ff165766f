import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { asDesktop, fakeHost } from "../test/fakeHost.ts";
import { fakeService } from "../test/fakeService.ts";

describe("the root choice", () => {
  it("inside the desktop shell shows the client at any address, its sign-in opening on registration", async () => {
    fakeService();
    const host = fakeHost();
    host.commands.set("get_settings", () => ({ anthropicApiKey: null, openaiApiKey: null, googleApiKey: null, machineName: "", apiBaseUrl: "https://api.test" }));
    window.history.replaceState(null, "", "/no/such/page");
    const { RootChoice } = await asDesktop(host, () => import("./RootChoice.tsx"));
    render(<RootChoice />);
    expect(await screen.findByRole("button", { name: "Create account" })).toBeInTheDocument();
    expect(screen.queryByText("Page not found")).toBeNull();
    expect(document.body).toHaveClass("app-lock");
    expect(host.store.get("schema_version")).toBe(2);
  });

  it("in a browser routes by address", async () => {
    fakeService();
    window.history.replaceState(null, "", "/no/such/page");
    vi.resetModules();
    const { RootChoice } = await import("./RootChoice.tsx");
    render(<RootChoice />);
    expect(await screen.findByText("Page not found")).toBeInTheDocument();
  });
});
