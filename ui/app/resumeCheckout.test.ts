import { beforeEach, describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { orgStore, initialOrgState } from "../session/orgStore.ts";
import { resumeCheckout } from "./resumeCheckout.ts";

const base = "https://api.test";
const org = (plan: string) => ({ id: "o1", name: "Ann's Workspace", plan, role: "owner" });

function navigation() {
  const seen = { fragments: [] as string[], left: [] as string[] };
  return { seen, nav: { setFragment: (f: string) => seen.fragments.push(f), leaveFor: (u: string) => seen.left.push(u) } };
}

beforeEach(() => {
  orgStore.setState({ ...initialOrgState });
  sessionStorage.clear();
});

describe("resumeCheckout", () => {
  it.each([
    ["team", "team", { kind: "already-on-plan", plan: "team" }],
    ["pro", "team", { kind: "switch-needed", currentPlan: "pro", requestedPlan: "team" }],
  ])("an organization on %s asked for %s stays in the app, in Billing, with its notice", async (current, requested, banner) => {
    const svc = fakeService();
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [org(current)] } });
    const { seen, nav } = navigation();
    await expect(resumeCheckout(requested, base, "tok", "ann", nav)).resolves.toBe("in-app-nav");
    expect(seen).toEqual({ fragments: ["settings/billing"], left: [] });
    expect(JSON.parse(sessionStorage.getItem("billingBanner") ?? "null")).toEqual(banner);
    expect(svc.requests.some((r) => r.path === "/api/billing/checkout")).toBe(false);
  });

  it("a free organization goes to the checkout page, created with quantity 1", async () => {
    const svc = fakeService();
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [org("free")] } });
    svc.reply("POST /api/billing/checkout", { status: 200, body: { url: "https://checkout.test/c/1" } });
    const { seen, nav } = navigation();
    await expect(resumeCheckout("team", base, "tok", "ann", nav)).resolves.toBe("redirected-to-stripe");
    expect(seen.left).toEqual(["https://checkout.test/c/1"]);
    const request = svc.requests.find((r) => r.path === "/api/billing/checkout");
    expect([request?.body, request?.headers.Authorization]).toEqual([{ orgId: "o1", plan: "team", quantity: 1 }, "Bearer tok"]);
  });

  it("a visitor without an organization gets \"{username}'s Workspace\" first", async () => {
    const svc = fakeService();
    let created = false;
    svc.reply("GET /api/orgs", () => ({ status: 200, body: { orgs: created ? [org("free")] : [] } }));
    svc.reply("POST /api/orgs", (req) => {
      created = true;
      return { status: 201, body: { org: { ...org("free"), name: (req.body as { name: string }).name } } };
    });
    svc.reply("POST /api/billing/checkout", { status: 200, body: { url: "https://checkout.test/c/2" } });
    const { nav } = navigation();
    await expect(resumeCheckout("team", base, "tok", "ann", nav)).resolves.toBe("redirected-to-stripe");
    expect(svc.requests.find((r) => r.method === "POST" && r.path === "/api/orgs")?.body).toEqual({ name: "ann's Workspace" });
  });

  it("throws when no organization can be had", async () => {
    const svc = fakeService();
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [] } });
    svc.reply("POST /api/orgs", { status: 201, body: {} });
    await expect(resumeCheckout("team", base, "tok", "ann", navigation().nav)).rejects.toThrow("Could not resolve an org for checkout");
  });

  it.each([
    [{ status: 400, body: { error: "Plan not for sale" } }, "Plan not for sale"],
    [{ status: 500, body: {} }, "Checkout creation failed (500)"],
    [{ status: 200, body: {} }, "Checkout creation failed (200)"],
    [{ status: 200, body: { url: "javascript:alert(1)" } }, "Checkout creation failed (200)"],
  ])("a checkout answer %j throws %j and goes nowhere", async (answer, message) => {
    const svc = fakeService();
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [org("free")] } });
    svc.reply("POST /api/billing/checkout", answer);
    const { seen, nav } = navigation();
    await expect(resumeCheckout("team", base, "tok", "ann", nav)).rejects.toThrow(message);
    expect(seen.left).toEqual([]);
  });
});
