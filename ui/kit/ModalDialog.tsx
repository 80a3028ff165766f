// A centred modal card on Radix Dialog: title, description, content, and a
// Cancel button beside the dialog's own actions.
import type { ReactNode } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { useReturnFocus } from "./returnFocus.ts";

export interface ModalDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description: ReactNode;
  children?: ReactNode;
  // The buttons after Cancel.
  actions: ReactNode;
  // False once there is nothing left to cancel (a "Done" step).
  cancel?: boolean;
  // Marks the card for styling (wider dialogs).
  className?: string;
}

export function ModalDialog({ open, onOpenChange, title, description, children, actions, cancel = true, className }: ModalDialogProps) {
  const returnFocus = useReturnFocus(open);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-backdrop" />
        <Dialog.Content className={className ? `card dialog ${className}` : "card dialog"} {...returnFocus}>
          <Dialog.Title>{title}</Dialog.Title>
          <Dialog.Description className="muted">{description}</Dialog.Description>
          {children}
          <div className="dialog-actions">
            {cancel && (
              <Dialog.Close asChild>
                <button type="button" className="button">
                  Cancel
                </button>
              </Dialog.Close>
            )}
            {actions}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
