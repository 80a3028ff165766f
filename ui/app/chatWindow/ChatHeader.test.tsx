import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ChatHeader } from "./ChatHeader.tsx";

const project = {
  id: "p1",
  name: "Launch",
  description: null,
  ownerId: "u1",
  orgId: null,
  ablyChannelName: "tovanix:project:p1",
  role: "owner",
  isOnline: false,
  lastSeen: null,
  onlineAgents: [],
  createdAt: null,
  memberCount: 2,
  messageCount: 3,
};

function setup() {
  const onClear = vi.fn();
  const onTab = vi.fn();
  render(
    <ChatHeader project={project} narrow tab="chat" onTab={onTab} isAdmin hasMessages onInvite={vi.fn()} onClear={onClear} onInfo={vi.fn()} profile={null} canPublish={false} onBoard={vi.fn()} />,
  );
  return { user: userEvent.setup(), onClear, onTab, trigger: screen.getByRole("button", { name: "More actions" }) };
}

describe("the More actions menu from the keyboard", () => {
  it("opens on its first item, moves with the arrows, and Escape returns to its button", async () => {
    const { user, trigger } = setup();
    trigger.focus();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("menuitem", { name: "View tasks" })).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(screen.getByRole("menuitem", { name: "Invite member" })).toHaveFocus();
    await user.keyboard("{End}");
    expect(screen.getByRole("menuitem", { name: "Clear chat history" })).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(screen.getByRole("menuitem", { name: "View tasks" })).toHaveFocus();
    await user.keyboard("{ArrowUp}");
    expect(screen.getByRole("menuitem", { name: "Clear chat history" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveFocus();
  });

  it("acts on Enter with the focus back on its button, where a dialog it opens will return it", async () => {
    const { user, trigger, onClear } = setup();
    trigger.focus();
    await user.keyboard("{Enter}{End}{Enter}");
    expect(onClear).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveFocus();
  });
});
