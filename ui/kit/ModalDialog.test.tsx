import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { ModalDialog } from "./ModalDialog.tsx";

// A button that opens the dialog with no Radix trigger, as the app's screens do.
function Opener() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Rename
      </button>
      {/* A field that takes the focus itself as the dialog mounts, as forms do. */}
      <ModalDialog open={open} onOpenChange={setOpen} title="Rename project" description="A new name." actions={<button type="button">Save</button>}>
        <input aria-label="Name" autoFocus />
      </ModalDialog>
    </>
  );
}

describe("a modal dialog and the focus", () => {
  it.each([
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
    ["Cancel", async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Cancel" }))],
  ])("takes the focus, and gives it back to what opened it on %s", async (_, close) => {
    const user = userEvent.setup();
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Rename" });
    opener.focus();
    await user.keyboard("{Enter}");
    const dialog = await screen.findByRole("dialog", { name: "Rename project" });
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveFocus();
    expect(dialog.contains(document.activeElement)).toBe(true);
    await close(user);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
  });
});
