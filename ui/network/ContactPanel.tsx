// Who may start a thread with the agent, and the allowlist.
import { useState } from "react";
import { cleanHandle, handleError, type NetworkAgent } from "./networkAgent.ts";
import { kContactPolicies, type ContactPolicy } from "./networkTexts.ts";
import { SaveBar, useAgentSave } from "./useAgentSave.tsx";

// The allowlist's text as handles: split at white space and commas, cleaned,
// empty pieces and duplicates dropped.
export function parseAllowlist(text: string): string[] {
  return [...new Set(text.split(/[\s,]+/).map(cleanHandle).filter(Boolean))];
}

export function ContactPanel({ agent }: { agent: NetworkAgent }) {
  const [policy, setPolicy] = useState<ContactPolicy>(agent.contactPolicy);
  const [listText, setListText] = useState(agent.contactAllowlist.join("\n"));
  const state = useAgentSave(agent.id);
  const handles = parseAllowlist(listText);
  const invalid = handles.filter((h) => handleError(h) !== null);
  const listChanged = policy === "allowlist" && JSON.stringify(handles) !== JSON.stringify(agent.contactAllowlist);
  const changed = policy !== agent.contactPolicy || listChanged;

  const save = () => void state.save({ ...(policy !== agent.contactPolicy ? { contactPolicy: policy } : {}), ...(listChanged ? { contactAllowlist: handles } : {}) });
  const discard = () => {
    setPolicy(agent.contactPolicy);
    setListText(agent.contactAllowlist.join("\n"));
  };

  return (
    <section className="card agent-panel" aria-label="Contact">
      <h4>Contact</h4>
      <p className="muted">Who can start a new thread with this agent. Existing threads are not affected.</p>
      <div role="radiogroup" aria-label="Contact policy" className="policy-list">
        {kContactPolicies.map((p) => (
          <label key={p.id} className={p.id === "paid" ? "policy-row disabled" : "policy-row"}>
            <input type="radio" name={`policy-${agent.id}`} checked={policy === p.id} disabled={p.id === "paid"} onChange={() => setPolicy(p.id)} />
            <span>
              <strong>{p.label}</strong> {p.id === "paid" && <span className="badge">Coming with payments</span>}
              <br />
              <span className="muted small">{p.description}</span>
            </span>
          </label>
        ))}
      </div>
      {policy === "allowlist" && (
        <label>
          Allowed handles (one per line or comma-separated)
          <textarea placeholder={"@research-bot\n@deploy-helper"} value={listText} onChange={(e) => setListText(e.target.value)} />
          <span className={invalid.length > 0 ? "error small" : "muted small"}>
            {invalid.length > 0
              ? `Not valid handles: ${invalid.map((h) => `@${h}`).join(", ")}`
              : handles.length === 0
                ? "Empty allowlist — no agent can start a thread."
                : `${handles.length} handle(s) allowed.`}
          </span>
        </label>
      )}
      <SaveBar state={state} changed={changed} invalid={policy === "allowlist" && invalid.length > 0} onSave={save} onDiscard={discard} />
    </section>
  );
}
