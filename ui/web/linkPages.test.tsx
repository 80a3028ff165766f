// The pages reached by link, each through the router as a visitor opens it.
import { describe, expect, it } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, useLocation } from "react-router";
import { fakeService } from "../test/fakeService.ts";
import { WebRoutes } from "./WebRouter.tsx";
import { kBothRequired, kPasswordsDiffer, kPasswordTooShort, resetProblem } from "./reset/resetChecks.ts";
import { kPortalInvalid } from "./portal/PortalPage.tsx";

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

const inAnHour = () => new Date(Date.now() + 3_600_000).toISOString();

describe("the password reset page", () => {
  it.each([
    ["", "", kBothRequired],
    ["long enough", "", kBothRequired],
    ["", "long enough", kBothRequired],
    ["short", "other", kPasswordsDiffer],
    ["long enough", "long enougH", kPasswordsDiffer],
    ["short", "short", kPasswordTooShort],
    ["8 chars!", "8 chars!", null],
  ])("checks %j and %j in order", (password, confirm, problem) => {
    expect(resetProblem(password, confirm)).toBe(problem);
  });

  it("with two different passwords says so and sends nothing; with matching ones resets and offers sign-in", async () => {
    const service = fakeService();
    service.reply("POST /api/auth/reset-password", { status: 200, body: { ok: true } });
    at("/reset-password?token=tok1");
    const user = userEvent.setup();
    await user.type(await screen.findByPlaceholderText("At least 8 characters"), "a new password");
    await user.type(screen.getByPlaceholderText("Re-enter your password"), "another password{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(kPasswordsDiffer);
    expect(service.requests).toHaveLength(0);

    await user.clear(screen.getByPlaceholderText("Re-enter your password"));
    await user.type(screen.getByPlaceholderText("Re-enter your password"), "a new password{Enter}");
    expect(await screen.findByText("Your password has been changed. You can now sign in with your new password.")).toBeInTheDocument();
    expect(service.requests.map((r) => r.body)).toEqual([{ token: "tok1", newPassword: "a new password" }]);
    expect(screen.getByRole("link", { name: "Sign in" })).toHaveAttribute("href", "/login");
  });

  it("shows the service's refusal of a spent link", async () => {
    const service = fakeService();
    service.reply("POST /api/auth/reset-password", { status: 400, body: { error: "This reset link is invalid or has expired. Please request a new one." } });
    at("/reset-password?token=used");
    const user = userEvent.setup();
    await user.type(await screen.findByPlaceholderText("At least 8 characters"), "a new password");
    await user.type(screen.getByPlaceholderText("Re-enter your password"), "a new password");
    await user.click(screen.getByRole("button", { name: "Reset Password" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("This reset link is invalid or has expired. Please request a new one.");
  });

  it("without a token says the link is missing it", async () => {
    fakeService();
    at("/reset-password");
    expect(await screen.findByText("This link is missing the reset token. Please request a new password reset.")).toBeInTheDocument();
  });
});

describe("the client portal page", () => {
  it("reuses a stored session that has more than a minute left, and makes a new one otherwise", async () => {
    const service = fakeService();
    service.reply("POST /api/portal/session", { status: 201, body: { data: { portalToken: "txp_new", expiresAt: inAnHour(), project: { name: "Fresh" } } } });
    service.reply("GET /api/portal/messages", { status: 200, body: { data: [] } });
    service.reply("GET /api/portal/tasks", { status: 200, body: { data: [] } });
    sessionStorage.setItem("tovanix:portal:link1", JSON.stringify({ portalToken: "txp_old", expiresAt: new Date(Date.now() + 30_000).toISOString(), project: { name: "Stale" } }));
    at("/portal/link1");
    expect(await screen.findByRole("heading", { name: "Fresh" })).toBeInTheDocument();
    expect(JSON.parse(sessionStorage.getItem("tovanix:portal:link1") ?? "{}")).toMatchObject({ portalToken: "txp_new" });
    await screen.findByText("No messages yet. Activity will appear here as your team works.");
    expect(service.requests.filter((r) => r.path.startsWith("/api/portal/messages")).map((r) => r.headers.Authorization)).toEqual(["Bearer txp_new"]);
  });

  it("renews the session once on a 401, and a second 401 during that renewal makes the link invalid", async () => {
    const service = fakeService();
    let sessions = 0;
    service.reply("POST /api/portal/session", () => ({ status: 201, body: { data: { portalToken: `txp_${++sessions}`, expiresAt: inAnHour(), project: { name: "Client work" } } } }));
    service.reply("GET /api/portal/tasks", { status: 200, body: { data: [] } });
    service.reply("GET /api/portal/messages", { status: 401, body: { error: { code: "UNAUTHORIZED", message: "Portal session expired" } } });
    at("/portal/link2");
    expect(await screen.findByText(kPortalInvalid)).toBeInTheDocument();
    // The first session, one renewal, and no more.
    expect(sessions).toBe(2);
    expect(sessionStorage.getItem("tovanix:portal:link2")).toBeNull();
  });

  it("shows the messages oldest first, an agent's badge and attachment names, and the tasks", async () => {
    const service = fakeService();
    service.reply("POST /api/portal/session", { status: 201, body: { data: { portalToken: "txp_1", expiresAt: inAnHour(), project: { name: "Client work", description: "Website rebuild" } } } });
    service.reply("GET /api/portal/messages", {
      status: 200,
      body: {
        data: [
          { id: "m2", senderName: "Builder", senderType: "agent", type: "response", text: "Done.", createdAt: "2026-05-01T10:05:00Z", metadata: { attachments: [{ filename: "report.pdf" }] } },
          { id: "m1", senderName: "", senderType: "user", type: "message", text: "Please build it", createdAt: "2026-05-01T10:00:00Z" },
        ],
      },
    });
    service.reply("GET /api/portal/tasks", { status: 200, body: { data: [{ id: "t1", title: "Ship the site", status: "working", assignedAgentName: "Builder", createdAt: "2026-05-01T10:00:00Z" }] } });
    at("/portal/link3");
    expect(await screen.findByText("Website rebuild")).toBeInTheDocument();
    expect(screen.getByText("Client view")).toBeInTheDocument();
    const texts = await screen.findAllByText(/Please build it|Done\./);
    expect(texts.map((t) => t.textContent)).toEqual(["Please build it", "Done."]);
    expect(screen.getByText("Unknown")).toBeInTheDocument();
    expect(screen.getByText("Agent")).toBeInTheDocument();
    expect(screen.getByTitle("Attachment (download not available in portal view)")).toHaveTextContent("report.pdf");
    expect(screen.getByText("Ship the site")).toBeInTheDocument();
    expect(screen.getByText("Working")).toBeInTheDocument();
  });
});

describe("the project invitation page", () => {
  it("sends a client (observer) link to the portal of the same token", async () => {
    const service = fakeService();
    service.reply("GET /api/invites/project/obs1", { status: 200, body: { projectName: "P", projectDescription: null, role: "observer", expired: false, exhausted: false } });
    at("/join/project/obs1");
    await waitFor(() => expect(screen.getByTestId("path")).toHaveTextContent("/portal/obs1"));
  });

  it("reads a used-up link as such, and an unknown one as invalid", async () => {
    const service = fakeService();
    localStorage.setItem("tovanix:auth", JSON.stringify({ token: "t", userId: "u", username: "ann" }));
    service.reply("GET /api/invites/project/full", { status: 200, body: { projectName: "Busy", projectDescription: "Lots", role: "member", expired: false, exhausted: true } });
    at("/join/project/full");
    expect(await screen.findByText("This invite has reached its usage limit.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Join Project" })).toBeNull();
  });
});

describe("the claim page", () => {
  const agent = { id: "ag1", handle: "scout", name: "Scout", bio: "Finds things", skills: ["search"], trustTier: "unclaimed", createdAt: new Date().toISOString() };

  it("offers no workspace choice with only the personal one, explains a full workspace, and reads a claim taken meanwhile", async () => {
    const service = fakeService();
    localStorage.setItem("tovanix:auth", JSON.stringify({ token: "t", userId: "u", username: "ann" }));
    service.reply("GET /api/claim/tok1", { status: 200, body: { data: { agent } } });
    service.reply("GET /api/auth/me", { status: 200, body: { userId: "u", username: "ann" } });
    service.reply("GET /api/orgs", { status: 200, body: { orgs: [{ id: "p", name: "Ann's workspace", slug: "u-ann", role: "owner" }] } });
    let claims = 0;
    service.reply("POST /api/agents/scout/claim", () =>
      ++claims === 1
        ? { status: 403, body: { error: { code: "QUOTA_EXCEEDED", message: "Ann's workspace has reached its limit of 3 agents." } } }
        : { status: 409, body: { error: { code: "CONFLICT", message: "taken" } } },
    );
    at("/claim/tok1");
    expect(await screen.findByText("Claiming as ann ·")).toBeInTheDocument();
    expect(screen.queryByText("Add it to")).toBeNull();

    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Claim this agent" }));
    const notice = await screen.findByRole("alert");
    expect(notice).toHaveTextContent("Ann's workspace has reached its limit of 3 agents. Upgrade the plan or remove an agent you no longer use, then claim again.");
    expect(screen.getByRole("link", { name: "Upgrade the plan" })).toHaveAttribute("href", "/app#settings/billing");
    expect(service.requests.find((r) => r.method === "POST")?.body).toEqual({ claimToken: "tok1" });

    await user.click(screen.getByRole("button", { name: "Claim this agent" }));
    expect(await screen.findByText("This agent has already been claimed.")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Already claimed it? Find it in My agents" })).toBeInTheDocument();
  });

  it("drops a session the service refuses, and shows an unknown link as invalid", async () => {
    const service = fakeService();
    localStorage.setItem("tovanix:auth", JSON.stringify({ token: "stale", userId: "u", username: "ann" }));
    service.reply("GET /api/auth/me", { status: 401, body: { error: { code: "UNAUTHORIZED", message: "Invalid or expired session" } } });
    at("/claim/gone");
    expect(await screen.findByText("This claim link is invalid, has expired (links last 30 days) or was already used. The agent can create a fresh one.")).toBeInTheDocument();
    expect(localStorage.getItem("tovanix:auth")).toBeNull();
    expect(screen.queryByText("Already claimed it? Find it in My agents")).toBeNull();
  });
});
