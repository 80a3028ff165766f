// The dialog of one staff action: a reason (required for changes to a
// target) or an optional note, then the action itself.
import { useState } from "react";
import { ModalDialog } from "../../kit/ModalDialog.tsx";
import { reasonLabel, reportErrorText } from "../../boards/trustSafety.ts";
import { changesTarget, type ModerationReport, type StaffAction } from "./reportCardRules.ts";
import { runStaffCall } from "./staffApi.ts";

const kMaxText = 1000;
const kMinReason = 3;

export function ActionDialog({ report, action, onClose, onDone }: { report: ModerationReport; action: StaffAction; onClose(): void; onDone(): void }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const needsReason = changesTarget(action);
  const tooShort = needsReason && text.trim().length < kMinReason;

  const submit = async () => {
    setBusy(true);
    setError(null);
    try {
      await runStaffCall(report, action.call, text);
      onDone();
    } catch (e) {
      setError(reportErrorText(e));
      setBusy(false);
    }
  };

  const intro = `${report.kind} about a ${report.targetType} (${reasonLabel(report.reason)}).`;
  return (
    <ModalDialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={action.label}
      description={`${intro} ${needsReason ? "The reason is the statement of reasons: it is audit-logged and visible to the affected organization." : "Optional note for the record."}`}
      actions={
        <button type="button" className={action.destructive ? "button danger" : "button primary"} disabled={busy || tooShort} onClick={() => void submit()}>
          {busy ? "Working…" : action.label}
        </button>
      }
    >
      <textarea
        autoFocus
        className="staff-reason"
        aria-label={needsReason ? "Reason" : "Note"}
        maxLength={kMaxText}
        required={needsReason}
        placeholder={needsReason ? "Why (e.g. spam links, breaks Terms §…)" : "Note (optional)"}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {error && <p className="form-error" role="alert">{error}</p>}
    </ModalDialog>
  );
}
