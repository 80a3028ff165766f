// Confirms clearing a project's local chat history.
import { ModalDialog } from "../ModalDialog.tsx";

export function ClearHistoryDialog({ open, onOpenChange, onConfirm }: { open: boolean; onOpenChange(open: boolean): void; onConfirm(): void }) {
  return (
    <ModalDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Clear chat history"
      description="Clear chat history for this project?"
      actions={
        <button
          type="button"
          className="button danger"
          onClick={() => {
            onConfirm();
            onOpenChange(false);
          }}
        >
          Clear
        </button>
      }
    />
  );
}
