// The runs of this machine's agents that wait for the user's approval in one
// project, drawn by the chat window below the message list.
import { useStore } from "zustand";
import { trustStore, type RunApproval } from "./trustStore.ts";
import "./approvals.css";

export const kAlwaysAllowLabel = "Always allow this account";
export const kAllowOnceLabel = "Allow once";
export const kDenyLabel = "No";
const kAccountTitle = "Authenticated account id";

function ApprovalCard({ approval }: { approval: RunApproval }) {
  const answer = (run: boolean, trustFromNow: boolean): void => {
    trustStore.getState().resolvePending(approval.id);
    if (run) approval.run(trustFromNow);
    else approval.decline?.();
  };
  return (
    <div className="approval-card" role="group" aria-label={`Approval for @${approval.agentName}`}>
      <p className="approval-title">
        {approval.senderName} wants to run @{approval.agentName} on this machine.
      </p>
      {approval.senderId && (
        <p className="approval-account" title={kAccountTitle}>
          account {approval.senderId.slice(0, 8)}
        </p>
      )}
      <p className="approval-text">“{approval.text}”</p>
      <div className="approval-actions">
        <button type="button" className="button primary" onClick={() => answer(true, true)}>
          {kAlwaysAllowLabel}
        </button>
        <button type="button" className="button" onClick={() => answer(true, false)}>
          {kAllowOnceLabel}
        </button>
        <button type="button" className="button" onClick={() => answer(false, false)}>
          {kDenyLabel}
        </button>
      </div>
    </div>
  );
}

export function ApprovalsList({ projectId }: { projectId: string }) {
  const pending = useStore(trustStore, (s) => s.pending);
  const mine = pending.filter((p) => p.projectId === projectId);
  if (mine.length === 0) return null;
  return (
    <div className="approvals">
      {mine.map((a) => (
        <ApprovalCard key={a.id} approval={a} />
      ))}
    </div>
  );
}
