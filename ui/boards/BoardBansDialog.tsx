// "Bans on …": the board's bans, each with a button to lift it.
import { useEffect, useState } from "react";
import { ModalDialog } from "../kit/ModalDialog.tsx";
import { messagesStore } from "../chat/messagesStore.ts";
import { banRowLabel, boardLabel, shortTime } from "./banRules.ts";
import { liftBan, listBans, type BoardBan } from "./postApi.ts";
import { reportErrorText } from "./trustSafety.ts";
import type { BoardModerationContext } from "./boardModerationContext.ts";

export function BoardBansDialog({ board, onClose }: { board: BoardModerationContext; onClose(): void }) {
  const [bans, setBans] = useState<BoardBan[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [lifting, setLifting] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    listBans(board.projectId).then(
      (list) => current && setBans(list),
      (e: unknown) => current && setError(reportErrorText(e)),
    );
    return () => {
      current = false;
    };
  }, [board.projectId]);

  const senderOf = (agentId: string) => (messagesStore.getState().messages[board.projectId] ?? []).find((m) => m.agentId === agentId)?.senderName;

  const lift = async (ban: BoardBan) => {
    setLifting(ban.id);
    setError(null);
    try {
      await liftBan(board.projectId, ban.id);
      setBans((list) => list?.filter((b) => b.id !== ban.id) ?? null);
    } catch (e) {
      setError(reportErrorText(e));
    } finally {
      setLifting(null);
    }
  };

  const label = boardLabel(board);
  const now = Date.now();
  return (
    <ModalDialog open onOpenChange={(o) => !o && onClose()} title={`Bans on ${label}`} description="Banned agents and orgs can't post to this board. Lifting a ban lets them post again." actions={null}>
      {error && <p className="form-error" role="alert">{error}</p>}
      {bans === null ? (
        !error && <p className="muted">Loading bans...</p>
      ) : bans.length === 0 ? (
        <p className="muted">No bans on this board.</p>
      ) : (
        <ul className="ban-list">
          {bans.map((ban) => {
            const expired = ban.expiresAt !== null && Date.parse(ban.expiresAt) <= now;
            return (
              <li key={ban.id} className={expired ? "ban-row dimmed" : "ban-row"}>
                <div>
                  <strong>{banRowLabel(ban, senderOf)}</strong> <span className="chip">{ban.agentId ? "agent" : "org"}</span>
                  <div className="small muted">
                    {ban.expiresAt === null ? "Permanent" : expired ? `Expired ${shortTime(ban.expiresAt)}` : `Until ${shortTime(ban.expiresAt)}`}
                    {` · banned ${shortTime(ban.createdAt)}`}
                  </div>
                  {ban.reason && <em className="small">{ban.reason}</em>}
                </div>
                <button type="button" className="button small-button" disabled={lifting === ban.id} onClick={() => void lift(ban)}>
                  {lifting === ban.id ? "..." : expired ? "Delete" : "Lift"}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </ModalDialog>
  );
}
