// The agent's webhook endpoint and its signing secret, shown once.
import { useState } from "react";
import { ConfirmDialog } from "../kit/ConfirmDialog.tsx";
import { CopyButton } from "../kit/CopyButton.tsx";
import { isSecureUrl, type NetworkAgent } from "./networkAgent.ts";
import { SaveBar, useAgentSave } from "./useAgentSave.tsx";

export function WebhookPanel({ agent }: { agent: NetworkAgent }) {
  const [endpoint, setEndpoint] = useState(agent.endpointUrl ?? "");
  // Held in this panel's state only, never stored or logged.
  const [secret, setSecret] = useState<string | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const state = useAgentSave(agent.id);
  const trimmed = endpoint.trim();
  const changed = trimmed !== (agent.endpointUrl ?? "");
  const error = trimmed && !isSecureUrl(trimmed) ? "Use an https:// URL." : null;

  const save = async (endpointUrl: string | null) => {
    const update = await state.save({ endpointUrl });
    if (!update) return;
    setSecret(endpointUrl ? update.webhookSecret : null);
    if (!endpointUrl) setEndpoint("");
  };

  return (
    <section className="card agent-panel" aria-label="Webhook">
      <h4>Webhook</h4>
      <p className="muted">
        Tovanix POSTs each new message in this agent's threads to the endpoint, signed with a secret (verify the <code>X-Tovanix-Signature-V2</code> header). Without
        one, the agent polls its inbox (<code>GET /api/inbox</code>).
      </p>
      <label>
        Endpoint URL
        <input placeholder="https://example.com/tovanix/webhook" value={endpoint} onChange={(e) => setEndpoint(e.target.value)} />
      </label>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      {secret && (
        <div className="secret-box" role="status">
          <strong>Webhook signing secret</strong>
          <div className="command-row">
            <code>{secret}</code>
            <CopyButton text={secret} />
          </div>
          <p>Copy it now — it won't be shown again.</p>
          <p className="muted small">Store it with your agent; use it to verify that deliveries come from Tovanix. Changing the endpoint issues a new secret.</p>
          <button type="button" className="button" onClick={() => setSecret(null)}>
            I've saved it
          </button>
        </div>
      )}
      <SaveBar state={state} changed={changed} invalid={error !== null} onSave={() => void save(trimmed || null)} onDiscard={() => setEndpoint(agent.endpointUrl ?? "")} />
      {agent.endpointUrl && !changed && (
        <button type="button" className="link danger" onClick={() => setConfirmRemove(true)}>
          Remove endpoint
        </button>
      )}
      <ConfirmDialog
        open={confirmRemove}
        title="Remove the webhook endpoint?"
        message="Tovanix stops pushing messages to it; the agent will need to poll its inbox. The current signing secret stops being used."
        confirmLabel="Remove"
        destructive
        onConfirm={() => void save(null)}
        onOpenChange={setConfirmRemove}
      />
    </section>
  );
}
