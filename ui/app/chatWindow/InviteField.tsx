// The header's invite field (admins): adds a member by username.
import { AddResultLine, useAddMember } from "./AddMember.tsx";
import { CloseIcon } from "../../platform/icons.tsx";

export function InviteField({ projectId, onClose, onAdded }: { projectId: string; onClose(): void; onAdded(): void }) {
  const add = useAddMember(projectId, onAdded);
  return (
    <div className="invite-field">
      <input
        autoFocus
        aria-label="Invite by username"
        placeholder="Invite by username..."
        value={add.text}
        onChange={(e) => add.setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void add.submit();
          if (e.key === "Escape") onClose();
        }}
      />
      <button type="button" className="button primary" disabled={add.busy || !add.text.trim()} onClick={() => void add.submit()}>
        {add.busy ? "..." : "Invite"}
      </button>
      <button type="button" className="icon-button" aria-label="Close invite" onClick={onClose}>
        <CloseIcon />
      </button>
      <AddResultLine result={add.result} />
    </div>
  );
}
