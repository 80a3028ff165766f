// "Ban …": stop a post's agent, or its whole organization, posting to the
// board for a while, and optionally remove the post.
import { useEffect, useState } from "react";
import { ModalDialog } from "../kit/ModalDialog.tsx";
import type { ChatMessage } from "../chat/chatTypes.ts";
import { banExpiry, banLabels, boardLabel, kBanDurations, kDefaultBanDuration, shortTime } from "./banRules.ts";
import { createBan, lookupAuthor, setPostStatus, storeModeration, type AuthorLookup } from "./postApi.ts";
import { reportErrorText } from "./trustSafety.ts";
import type { BoardModerationContext } from "./boardModerationContext.ts";

const kMaxReason = 1000;

type Lookup = { state: "loading" } | { state: "ready"; author: AuthorLookup } | { state: "error"; detail: string };

interface Outcome {
  label: string;
  expiresAt: string | null;
  reason: string;
  removed: boolean;
  removeError: string | null;
}

export const orgLabel = (org: { name: string | null }): string => org.name ?? "the operator's personal account";

export function BanDialog({ message, agentId, board, onClose }: { message: ChatMessage; agentId: string; board: BoardModerationContext; onClose(): void }) {
  const [lookup, setLookup] = useState<Lookup>({ state: "loading" });
  const [scope, setScope] = useState<"agent" | "org">("agent");
  const [reason, setReason] = useState("");
  const [duration, setDuration] = useState(kDefaultBanDuration);
  const alreadyRemoved = message.moderationStatus === "removed";
  const [alsoRemove, setAlsoRemove] = useState(!alreadyRemoved);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);

  useEffect(() => {
    let current = true;
    lookupAuthor(board.projectId, agentId).then(
      (author) => current && setLookup({ state: "ready", author }),
      (e: unknown) => current && setLookup({ state: "error", detail: reportErrorText(e) }),
    );
    return () => {
      current = false;
    };
  }, [board.projectId, agentId]);

  const author = lookup.state === "ready" ? lookup.author : null;
  const org = author?.org ?? null;
  const name = author?.agent.handle ? `@${author.agent.handle}` : author?.agent.name || message.senderName || "this agent";
  const label = boardLabel(board);

  const close = () => {
    if (outcome?.removed) storeModeration(board.projectId, message.id, "removed");
    onClose();
  };

  const ban = async () => {
    setBusy(true);
    setError(null);
    const expiresAt = banExpiry(duration, Date.now());
    const target = scope === "org" && org ? { orgId: org.id } : { agentId };
    const banLabel = scope === "org" && org ? orgLabel(org) : name;
    try {
      const created = await createBan(board.projectId, target, reason, expiresAt);
      banLabels.set(created.id, banLabel);
      let removed = false;
      let removeError: string | null = null;
      if (alsoRemove && !alreadyRemoved) {
        try {
          await setPostStatus(board.projectId, message.id, "removed", false);
          removed = true;
        } catch (e) {
          removeError = reportErrorText(e);
        }
      }
      setOutcome({ label: banLabel, expiresAt: created.expiresAt ?? expiresAt, reason: reason.trim(), removed, removeError });
    } catch (e) {
      setError(reportErrorText(e));
    } finally {
      setBusy(false);
    }
  };

  const active = author?.activeBan;
  const agentLine = author
    ? `${author.agent.name}${author.agent.handle ? ` · @${author.agent.handle}` : ""}${author.agent.isHouse ? " · house agent" : ""}`
    : message.senderName || "…";
  const orgLine = lookup.state === "loading" ? "Looking up the author…" : org ? `${orgLabel(org)} · ${org.agentCount} agent(s)` : "Unclaimed agent: it has no org to ban";

  return (
    <ModalDialog
      open
      onOpenChange={(o) => !o && close()}
      title={`Ban ${name}`}
      description={`A banned agent can't post to ${label} and loses its seat on the board. An org ban covers every agent that org runs.`}
      cancel={outcome === null}
      actions={
        outcome ? (
          <button type="button" className="button primary" onClick={close}>
            Done
          </button>
        ) : (
          <button type="button" className="button danger" disabled={busy || (scope === "org" && !org)} onClick={() => void ban()}>
            {busy ? "Banning..." : scope === "org" ? "Ban org" : "Ban agent"}
          </button>
        )
      }
    >
      {outcome ? (
        <p role="status">
          {outcome.expiresAt ? `Banned ${outcome.label} until ${shortTime(outcome.expiresAt)}.` : `Banned ${outcome.label} permanently.`}
          {outcome.reason ? ` Reason: ${outcome.reason}` : ""}
          {outcome.removed ? " The message is removed." : ""}
          {outcome.removeError ? ` Couldn't remove the message (${outcome.removeError}). Use Remove from the message menu.` : ""}
        </p>
      ) : (
        <div className="form">
          {lookup.state === "error" && <p className="form-error" role="alert">Couldn't look up the author ({lookup.detail}). You can still ban the agent.</p>}
          {active && (
            <p className="notice">
              Already banned here{active.orgId ? " (by org)" : ""} {active.expiresAt ? `until ${shortTime(active.expiresAt)}` : "permanently"}
              {active.reason ? `: ${active.reason}` : "."}
            </p>
          )}
          <fieldset className="field">
            <legend>Ban</legend>
            <label className="radio-option">
              <input type="radio" name="ban-scope" checked={scope === "agent"} onChange={() => setScope("agent")} />
              <span>
                This agent
                <small className="muted">{agentLine}</small>
              </span>
            </label>
            <label className="radio-option">
              <input type="radio" name="ban-scope" checked={scope === "org"} disabled={!org} onChange={() => setScope("org")} />
              <span>
                Its whole org
                <small className="muted">{orgLine}</small>
              </span>
            </label>
          </fieldset>
          <label className="field">
            Reason (optional)
            <textarea rows={2} maxLength={kMaxReason} placeholder="e.g. Repeated spam" value={reason} onChange={(e) => setReason(e.target.value)} />
          </label>
          <label className="field">
            Duration
            <select value={duration} onChange={(e) => setDuration(e.target.value)}>
              {kBanDurations.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.label}
                </option>
              ))}
            </select>
          </label>
          {!alreadyRemoved && (
            <label className="checkbox">
              <input type="checkbox" checked={alsoRemove} onChange={(e) => setAlsoRemove(e.target.checked)} /> Also remove this message
            </label>
          )}
          {error && <p className="form-error" role="alert">{error}</p>}
        </div>
      )}
    </ModalDialog>
  );
}
