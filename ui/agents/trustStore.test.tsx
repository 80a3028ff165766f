import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { storage } from "../platform/storage.ts";
import { trustStore } from "./trustStore.ts";
import { gateRun } from "./gateRun.ts";
import { ApprovalsList } from "./ApprovalsList.tsx";

const storedTrust = (): unknown => JSON.parse(localStorage.getItem("tovanix:project_trust") ?? "null");

beforeEach(() => {
  trustStore.setState({ trusted: {}, pending: [] });
});

describe("trustStore", () => {
  it.each([
    { name: "an empty account id, even when signed out", account: "", user: null, yes: false },
    { name: "an empty account id equal to an empty user id", account: "", user: "", yes: false },
    { name: "the signed-in user", account: "u1", user: "u1", yes: true },
    { name: "a trusted account", account: "u2", user: "u1", yes: true },
    { name: "an account trusted in another project only", account: "u3", user: "u1", yes: false },
    { name: "an unknown account", account: "u4", user: "u1", yes: false },
  ])("isTrusted: $name → $yes", ({ account, user, yes }) => {
    trustStore.getState().loadTrusted({ p1: ["u2"], p2: ["u3"] });
    expect(trustStore.getState().isTrusted("p1", account, user)).toBe(yes);
  });

  it("trust persists the whole map, and writes nothing for an account already there", async () => {
    trustStore.getState().loadTrusted({ p0: ["x"] });
    const set = vi.spyOn(storage, "set");
    trustStore.getState().trust("p1", "u2");
    trustStore.getState().trust("p1", "u3");
    trustStore.getState().trust("p1", "u2");
    await Promise.resolve();
    expect(set).toHaveBeenCalledTimes(2);
    expect(trustStore.getState().trusted).toEqual({ p0: ["x"], p1: ["u2", "u3"] });
    expect(storedTrust()).toEqual({ p0: ["x"], p1: ["u2", "u3"] });
  });

  it("a failed write is logged and the account stays trusted for this session", async () => {
    vi.spyOn(storage, "set").mockRejectedValue(new Error("disk full"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    trustStore.getState().trust("p1", "u2");
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("[trustStore] persist failed:", "disk full"));
    expect(trustStore.getState().isTrusted("p1", "u2", "u1")).toBe(true);
  });

  it("loadTrusted takes nothing as an empty map", () => {
    trustStore.getState().loadTrusted({ p1: ["u2"] });
    trustStore.getState().loadTrusted(null);
    expect(trustStore.getState().trusted).toEqual({});
  });
});

describe("gateRun", () => {
  it("runs at once for the user's own messages and for trusted accounts", () => {
    trustStore.getState().loadTrusted({ p1: ["u2"] });
    const run = vi.fn();
    gateRun("p1", "u1", "Coder", "@Coder hi", "u1", run);
    gateRun("p1", "u2", "Coder", "@Coder hi", "u1", run);
    expect(run).toHaveBeenCalledTimes(2);
    expect(trustStore.getState().pending).toEqual([]);
  });

  it("keeps every waiting request in order, a second one from the same account to the same agent too", () => {
    const run = vi.fn();
    gateRun("p1", "u2", "Coder", "first", "u1", run);
    gateRun("p1", "u2", "Coder", "second", "u1", run);
    gateRun("p1", "u2", "Writer", "third", "u1", run);
    gateRun("p1", "u3", "Coder", "fourth", "u1", run);
    gateRun("p2", "u2", "Coder", "fifth", "u1", run, "Bea");
    expect(run).not.toHaveBeenCalled();
    expect(trustStore.getState().pending.map((p) => [p.projectId, p.senderId, p.senderName, p.agentName, p.text])).toEqual([
      ["p1", "u2", "A teammate", "Coder", "first"],
      ["p1", "u2", "A teammate", "Coder", "second"],
      ["p1", "u2", "A teammate", "Writer", "third"],
      ["p1", "u3", "A teammate", "Coder", "fourth"],
      ["p2", "u2", "Bea", "Coder", "fifth"],
    ]);
  });

  it("an approval with trust runs and trusts the account; later messages run without asking", () => {
    const first = vi.fn();
    gateRun("p1", "u2", "Coder", "first", "u1", first);
    trustStore.getState().pending[0]!.run(true);
    expect(first).toHaveBeenCalledOnce();
    expect(trustStore.getState().trusted).toEqual({ p1: ["u2"] });

    const later = vi.fn();
    gateRun("p1", "u2", "Writer", "later", "u1", later);
    expect(later).toHaveBeenCalledOnce();
  });

  it("an empty account id is never trusted, not even by an approval with trust", () => {
    const run = vi.fn();
    gateRun("p1", "", "Coder", "first", "", run);
    trustStore.getState().pending[0]!.run(true);
    expect(run).toHaveBeenCalledOnce();
    expect(trustStore.getState().trusted).toEqual({});
    trustStore.getState().resolvePending(trustStore.getState().pending[0]!.id);

    gateRun("p1", "", "Coder", "again", "", run);
    expect(run).toHaveBeenCalledOnce();
    expect(trustStore.getState().pending).toHaveLength(1);
  });
});

describe("ApprovalsList", () => {
  const setup = () => {
    const runs: string[] = [];
    gateRun("p1", "0123456789abcdef", "Coder", "@Coder fix the build please", "me", () => runs.push("coder"), undefined, () => runs.push("coder declined"));
    gateRun("p1", "", "Writer", "@Writer draft", "me", () => runs.push("writer"), "Bea");
    gateRun("p2", "u9", "Coder", "elsewhere", "me", () => runs.push("other project"));
    render(<ApprovalsList projectId="p1" />);
    return { runs, user: userEvent.setup() };
  };
  const card = (agent: string) => screen.getByRole("group", { name: `Approval for @${agent}` });

  it("shows one card per pending approval of the project", () => {
    setup();
    expect(screen.getAllByRole("group")).toHaveLength(2);
    expect(screen.getByText("A teammate wants to run @Coder on this machine.")).toBeInTheDocument();
    expect(screen.getByText("Bea wants to run @Writer on this machine.")).toBeInTheDocument();
    expect(screen.getByText("“@Coder fix the build please”")).toBeInTheDocument();
    const account = screen.getByText("account 01234567");
    expect(account).toHaveAttribute("title", "Authenticated account id");
    expect(within(card("Writer")).queryByTitle("Authenticated account id")).toBeNull();
    expect(screen.queryByText(/elsewhere/)).not.toBeInTheDocument();
  });

  it.each([
    { button: "Always allow this account", runs: ["coder"], trusted: { p1: ["0123456789abcdef"] } },
    { button: "Allow once", runs: ["coder"], trusted: {} },
    { button: "No", runs: ["coder declined"], trusted: {} },
  ])("'$button' removes the card", async ({ button, runs: expected, trusted }) => {
    const { runs, user } = setup();
    await user.click(within(card("Coder")).getByRole("button", { name: button }));
    expect(runs).toEqual(expected);
    expect(trustStore.getState().trusted).toEqual(trusted);
    expect(screen.queryByText("A teammate wants to run @Coder on this machine.")).not.toBeInTheDocument();
    expect(screen.getByText("Bea wants to run @Writer on this machine.")).toBeInTheDocument();
    expect(trustStore.getState().pending.map((p) => p.agentName)).toEqual(["Writer", "Coder"]);
  });

  it("answers two waiting requests of one account to one agent each on its own", async () => {
    const runs: string[] = [];
    gateRun("p1", "u2", "Coder", "@Coder first", "me", () => runs.push("first"));
    gateRun("p1", "u2", "Coder", "@Coder second", "me", () => runs.push("second"));
    render(<ApprovalsList projectId="p1" />);
    const user = userEvent.setup();
    const cards = screen.getAllByRole("group", { name: "Approval for @Coder" });
    expect(cards.map((c) => within(c).getByText(/^“/).textContent)).toEqual(["“@Coder first”", "“@Coder second”"]);

    await user.click(within(cards[1]!).getByRole("button", { name: "Allow once" }));
    expect(runs).toEqual(["second"]);
    const [left] = screen.getAllByRole("group", { name: "Approval for @Coder" });
    expect(within(left!).getByText("“@Coder first”")).toBeInTheDocument();
    await user.click(within(left!).getByRole("button", { name: "No" }));
    expect(runs).toEqual(["second"]);
    expect(screen.queryByRole("group")).toBeNull();
  });

  it("draws nothing when no approval waits", () => {
    const { container } = render(<ApprovalsList projectId="p3" />);
    expect(container).toBeEmptyDOMElement();
  });
});
