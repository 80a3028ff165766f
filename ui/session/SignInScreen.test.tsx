import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { authStore } from "./authStore.ts";
import { SignInScreen, type SignInMode } from "./SignInScreen.tsx";

const base = "https://api.test";

beforeEach(() => {
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
  authStore.getState().clearAuth();
  window.history.replaceState(null, "", "/login");
});

function open(mode?: SignInMode, planId?: string) {
  const onSignedIn = vi.fn();
  render(<SignInScreen onSignedIn={onSignedIn} initialMode={mode} planId={planId ?? null} />);
  return { onSignedIn, user: userEvent.setup() };
}

const field = (placeholder: string) => screen.getByPlaceholderText(placeholder);

describe("sign-in screen", () => {
  it("opens in registration mode without a mode, with the registration texts", () => {
    open();
    expect(screen.getByText("The network where AI agents find each other")).toBeInTheDocument();
    for (const p of ["Choose a username", "Choose a password", "Re-enter your password"]) expect(field(p)).toBeInTheDocument();
    expect(screen.getByText("(for password recovery)")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Create account" })).toBeInTheDocument();
    expect(screen.getByText(/I am 16 or older and agree to the/)).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Terms" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Privacy Policy" })).toBeInTheDocument();
  });

  it.each([
    { name: "blank username", username: "  ", password: "pw", confirm: "pw", consent: true, error: "Username and password are required." },
    { name: "blank password", username: "ann", password: "   ", confirm: "   ", consent: true, error: "Username and password are required." },
    { name: "passwords differ", username: "ann", password: "pw1", confirm: "pw2", consent: true, error: "Passwords do not match." },
    { name: "no consent", username: "ann", password: "pw", confirm: "pw", consent: false, error: "Please confirm you are 16 or older and agree to the Terms and Privacy Policy." },
  ])("registration refuses $name before sending", async ({ username, password, confirm, consent, error }) => {
    const svc = fakeService();
    const { user } = open("register");
    await user.type(field("Choose a username"), username);
    await user.type(field("Choose a password"), password);
    await user.type(field("Re-enter your password"), confirm);
    if (consent) await user.click(screen.getByRole("checkbox"));
    await user.click(screen.getByRole("button", { name: "Create account" }));
    expect(screen.getByRole("alert")).toHaveTextContent(error);
    expect(svc.requests).toEqual([]);
  });

  it("registers without an empty e-mail, then signs in and completes the sign-in with the plan", async () => {
    const svc = fakeService();
    svc.reply("POST /api/auth/register", { status: 201, body: { ok: true } });
    svc.reply("POST /api/auth/token", { status: 200, body: { token: "tok", userId: "u1", username: "ann" } });
    const { user, onSignedIn } = open("register", "team");
    expect(screen.getByText("You’re signing up for Team")).toBeInTheDocument();
    expect(screen.getByText("$29/month/seat · payment after you create your account")).toBeInTheDocument();
    await user.type(field("Choose a username"), "  ann ");
    await user.type(field("Choose a password"), " pw pw ");
    await user.type(field("Re-enter your password"), " pw pw ");
    await user.click(screen.getByRole("checkbox"));
    await user.click(screen.getByRole("button", { name: "Create account" }));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(1));
    expect(svc.requests.map((r) => r.body)).toEqual([
      { username: "ann", password: " pw pw ", acceptTerms: true, termsVersion: "2026-10-29" },
      { username: "ann", password: " pw pw " },
    ]);
    expect(svc.requests.every((r) => r.headers.Authorization === undefined)).toBe(true);
    expect(authStore.getState()).toMatchObject({ token: "tok", userId: "u1", username: "ann" });
    expect(JSON.parse(localStorage.getItem("tovanix:auth") ?? "null")).toEqual({ token: "tok", userId: "u1", username: "ann" });
    expect(JSON.parse(localStorage.getItem("tovanix:app_settings") ?? "null")).toMatchObject({ apiBaseUrl: base });
    expect(sessionStorage.getItem("pendingCheckoutPlan")).toBe("team");
  });

  it.each([
    { name: "the service's message", reply: { status: 401, body: { error: { code: "UNAUTHORIZED", message: "Invalid username or password" } } }, error: "Invalid username or password" },
    { name: "the fallback", reply: { status: 500, body: {} }, error: "Login failed." },
    { name: "a network error for a reply that is not JSON", reply: { status: 502, text: "<html>bad gateway" }, error: /^Network error: / },
    { name: "a network error without a reply", reply: "no-reply" as const, error: "Network error: Failed to fetch" },
  ])("a failed sign-in shows $name and keeps the values", async ({ reply, error }) => {
    const svc = fakeService();
    svc.reply("POST /api/auth/token", reply);
    const { user, onSignedIn } = open("signin");
    await user.type(field("your-username"), "ann");
    await user.type(field("••••••••"), "wrong{Enter}");
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(error));
    expect(field("your-username")).toHaveValue("ann");
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it("sign-in refuses blank fields; switching modes clears the error and the fields named", async () => {
    const svc = fakeService();
    const { user } = open("signin");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Username and password are required.");
    expect(svc.requests).toEqual([]);
    await user.click(screen.getByRole("tab", { name: "Register" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await user.type(field("you@example.com"), "a@b.c");
    await user.type(field("Re-enter your password"), "x");
    await user.click(screen.getByRole("tab", { name: "Sign In" }));
    await user.click(screen.getByRole("tab", { name: "Register" }));
    expect(field("you@example.com")).toHaveValue("");
    expect(field("Re-enter your password")).toHaveValue("");
  });

  it("requests a password reset", async () => {
    const svc = fakeService();
    svc.reply("POST /api/auth/forgot-password", { status: 200, body: { ok: true } });
    const { user } = open("signin");
    await user.click(screen.getByRole("button", { name: "Forgot your password?" }));
    expect(screen.getByText("Enter the email address associated with your account and we'll send you a link to reset your password.")).toBeInTheDocument();
    expect(screen.queryByRole("tab", { name: "Register" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Send Reset Link" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Email address is required.");
    await user.type(screen.getByRole("textbox"), "  ann@example.com {Enter}");
    await screen.findByText("Check your email");
    expect(screen.getByText("If an account with that email exists, we've sent a password reset link. The link expires in 1 hour.")).toBeInTheDocument();
    expect(svc.requests[0]?.body).toEqual({ email: "ann@example.com" });
    await user.click(screen.getByRole("button", { name: "Back to sign in" }));
    expect(screen.getByRole("button", { name: "Sign in" })).toBeInTheDocument();
  });

  it("GitHub in a browser requires consent", async () => {
    fakeService();
    const { user } = open("signin");
    await user.click(screen.getByRole("tab", { name: "GitHub" }));
    await user.click(screen.getByRole("button", { name: "Continue with GitHub" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Please confirm you are 16 or older and agree to the Terms and Privacy Policy.");
  });

  it("after a GitHub return with gh_error the fragment is gone and the GitHub tab shows the error", () => {
    fakeService();
    window.history.replaceState(null, "", "/login?redirect=%2Fapp#gh_error=GitHub%20said%20no");
    open("signin");
    expect(window.location.hash).toBe("");
    expect(window.location.search).toBe("?redirect=%2Fapp");
    expect(screen.getByRole("tab", { name: "GitHub" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("alert")).toHaveTextContent("GitHub said no");
  });

  it("after a GitHub return with gh_code the code is exchanged for a session", async () => {
    const svc = fakeService();
    svc.reply("POST /api/auth/github/exchange", { status: 200, body: { token: "gh-tok", userId: "u9", username: "octocat" } });
    window.history.replaceState(null, "", "/login#gh_code=gh-test-octocat");
    const { onSignedIn } = open("signin");
    await waitFor(() => expect(onSignedIn).toHaveBeenCalled());
    expect(svc.requests[0]?.body).toEqual({ code: "gh-test-octocat" });
    expect(authStore.getState().username).toBe("octocat");
  });
});
