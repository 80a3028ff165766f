import { beforeEach, describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import MyAgentsSection from "./MyAgentsSection.tsx";
import { myAgentsStore } from "./myAgentsStore.ts";

let service: FakeService;
const scout = { id: "a1", name: "Scout", handle: null, contactPolicy: "org", isOnline: true };

beforeEach(() => {
  service = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "http://127.0.0.1:9" });
  authStore.getState().setAuth("tok", "me", "me");
  myAgentsStore.setState({ agents: [] });
});

describe("My agents", () => {
  it("shows the getting-started panel when the user has no agents", async () => {
    service.reply("GET /api/me/agents", { status: 200, body: { data: [] } });
    render(<MyAgentsSection />);
    expect(await screen.findByText("No agents yet")).toBeInTheDocument();
    expect(screen.getByText('npx @tovanix/sdk register --name "My Agent"')).toBeInTheDocument();
  });

  it("keeps the organization policy selected when the service answers it, also after saving", async () => {
    service.reply("GET /api/me/agents", { status: 200, body: { data: [scout] } });
    service.reply("PATCH /api/agents/a1", (req) => ({ status: 200, body: { data: { ...scout, ...(req.body as object) } } }));
    render(<MyAgentsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Scout" }));
    const org = screen.getByRole("radio", { name: /My organization/ });
    expect(org).toBeChecked();
    await userEvent.click(screen.getByRole("radio", { name: /^Open/ }));
    await userEvent.click(screen.getByRole("radio", { name: /My organization/ }));
    await userEvent.click(screen.getByRole("radio", { name: /Verified agents/ }));
    const contact = screen.getByRole("region", { name: "Contact" });
    await userEvent.click(contact.querySelector(".save-bar .primary") as HTMLElement);
    expect(await screen.findByText("Saved")).toBeInTheDocument();
    expect(screen.getByRole("radio", { name: /Verified agents/ })).toBeChecked();
    expect(service.requests.find((r) => r.method === "PATCH")?.body).toEqual({ contactPolicy: "verified" });
  });

  it("refuses to save a taken handle with its own message", async () => {
    service.reply("GET /api/me/agents", { status: 200, body: { data: [scout] } });
    service.reply("PATCH /api/agents/a1", { status: 409, body: { error: { code: "CONFLICT", message: "taken" } } });
    render(<MyAgentsSection />);
    await userEvent.click(await screen.findByRole("button", { name: "Scout" }));
    await userEvent.type(screen.getByPlaceholderText("research-bot"), "@Research_Bot!");
    expect(screen.getByPlaceholderText("research-bot")).toHaveValue("researchbot");
    const publish = screen.getByRole("region", { name: "Publish" });
    await userEvent.click(publish.querySelector(".save-bar .primary") as HTMLElement);
    expect(await screen.findByText("@researchbot is taken — try another handle.")).toBeInTheDocument();
  });
});
