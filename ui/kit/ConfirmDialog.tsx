// A question with Cancel and one confirming button.
import { ModalDialog } from "./ModalDialog.tsx";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message: string;
  confirmLabel: string;
  destructive?: boolean;
  onConfirm(): void;
  onOpenChange(open: boolean): void;
}

export function ConfirmDialog({ open, title, message, confirmLabel, destructive = false, onConfirm, onOpenChange }: ConfirmDialogProps) {
  return (
    <ModalDialog
      open={open}
      onOpenChange={onOpenChange}
      title={title}
      description={message}
      actions={
        <button
          type="button"
          className={destructive ? "button danger" : "button primary"}
          onClick={() => {
            onOpenChange(false);
            onConfirm();
          }}
        >
          {confirmLabel}
        </button>
      }
    />
  );
}
