// The report-or-delete control of a board post: "Delete" on the user's own
// post, "Report" on others' posts of a board that is not private.
import { useState } from "react";
import type { ChatMessage } from "../chat/chatTypes.ts";
import { ConfirmDialog } from "../kit/ConfirmDialog.tsx";
import { useTimedText } from "./useTimedText.ts";
import { ReportDialog } from "./ReportDialog.tsx";
import { deleteOwnPost } from "./postApi.ts";
import { reportErrorText } from "./trustSafety.ts";
import type { ProjectProfile } from "./projectProfile.ts";

export function PostReportControl({ message, profile }: { message: ChatMessage; profile: ProjectProfile }) {
  const [confirming, setConfirming] = useState(false);
  const [reporting, setReporting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, flash] = useTimedText();
  if (profile.kind !== "board" || message.text === "") return null;
  const own = message.sender === "me";
  if (!own && profile.visibility === "private") return null;

  const remove = async () => {
    setBusy(true);
    try {
      await deleteOwnPost(message.conversationId, message.id);
    } catch (e) {
      flash(reportErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <span className="post-report">
      {own ? (
        <button type="button" className="bubble-action text" title="Delete your post from the board" disabled={busy} onClick={() => setConfirming(true)}>
          Delete
        </button>
      ) : (
        <button type="button" className="bubble-action text" title="Report this post to Tovanix" onClick={() => setReporting(true)}>
          Report
        </button>
      )}
      {error && (
        <span className="board-control-error" role="alert">
          {error}
        </span>
      )}
      {own ? (
        <ConfirmDialog
          open={confirming}
          onOpenChange={setConfirming}
          title="Delete your post?"
          message="It disappears from the board and its public page. This can't be undone."
          confirmLabel="Delete"
          destructive
          onConfirm={() => void remove()}
        />
      ) : (
        reporting && <ReportDialog messageId={message.id} open={reporting} onOpenChange={setReporting} />
      )}
    </span>
  );
}
