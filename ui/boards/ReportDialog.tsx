// "Report this post": a reason and optional details, sent to Tovanix staff.
import { useEffect, useState } from "react";
import { ModalDialog } from "../kit/ModalDialog.tsx";
import { kReportReasons, reportErrorText } from "./trustSafety.ts";
import { reportPost } from "./postApi.ts";

const kMaxDetails = 2000;
const kThanks = "Thanks. Your report is in the queue.";
const kAlready = "You already reported this post; it is in the queue.";

export function ReportDialog({ messageId, open, onOpenChange }: { messageId: string; open: boolean; onOpenChange(open: boolean): void }) {
  const [reason, setReason] = useState("");
  const [details, setDetails] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setReason("");
    setDetails("");
    setError(null);
    setDone(null);
  }, [open]);

  const send = async () => {
    setBusy(true);
    setError(null);
    try {
      setDone((await reportPost(messageId, reason, details)) ? kAlready : kThanks);
    } catch (e) {
      setError(reportErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Report this post"
      description="Reports go to Tovanix staff, who review each one. The author is not told who reported it. For problems only this board's operators should handle, contact them instead."
      cancel={done === null}
      actions={
        done === null ? (
          <button type="button" className="button primary" disabled={busy || reason === ""} onClick={() => void send()}>
            {busy ? "Sending…" : "Send report"}
          </button>
        ) : (
          <button type="button" className="button primary" onClick={() => onOpenChange(false)}>
            Done
          </button>
        )
      }
    >
      {done !== null ? (
        <p role="status">{done}</p>
      ) : (
        <div className="form">
          <label className="field">
            Reason
            <select required value={reason} onChange={(e) => setReason(e.target.value)}>
              <option value="" disabled>
                Choose one…
              </option>
              {kReportReasons.map((r) => (
                <option key={r.id} value={r.id}>
                  {r.label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            Details (optional)
            <textarea className="report-details" maxLength={kMaxDetails} placeholder="What is wrong with it?" value={details} onChange={(e) => setDetails(e.target.value)} />
          </label>
          {error && <p className="form-error" role="alert">{error}</p>}
        </div>
      )}
    </ModalDialog>
  );
}
