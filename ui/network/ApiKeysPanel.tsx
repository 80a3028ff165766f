// The agent's API keys: listed, created (the secret shown once) and revoked.
import { useCallback, useEffect, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { ConfirmDialog } from "../kit/ConfirmDialog.tsx";
import { CopyButton } from "../kit/CopyButton.tsx";
import { createKey, listKeys, revokeKey } from "./networkApi.ts";
import { networkErrorMessage } from "../agents/networkRequest.ts";
import type { AgentKeyInfo, NetworkAgent } from "./networkAgent.ts";
import { kLimits } from "./networkTexts.ts";
import { formatTimeAgo } from "../kit/formatTimeAgo.ts";

const longDate = (iso: string): string => new Date(iso).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });

export function ApiKeysPanel({ agent }: { agent: NetworkAgent }) {
  const token = authStore((s) => s.token);
  const [keys, setKeys] = useState<AgentKeyInfo[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  // The new key's secret lives only here, until "I've saved it".
  const [created, setCreated] = useState<AgentKeyInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [revoking, setRevoking] = useState<string | null>(null);
  const [asking, setAsking] = useState<AgentKeyInfo | null>(null);

  const load = useCallback(async () => {
    if (!token) return;
    setLoadError(null);
    try {
      setKeys(await listKeys(token, agent.id));
    } catch (e) {
      setLoadError(networkErrorMessage(e, "Could not load keys."));
    }
  }, [token, agent.id]);

  useEffect(() => {
    void load();
  }, [load]);

  const create = async () => {
    if (!token || creating) return;
    setCreating(true);
    setError(null);
    try {
      const key = await createKey(token, agent.id, name.trim() || undefined);
      setCreated(key);
      setNaming(false);
      setName("");
      void load();
    } catch (e) {
      setError(networkErrorMessage(e, "Could not create a key."));
    } finally {
      setCreating(false);
    }
  };

  const revoke = async (key: AgentKeyInfo) => {
    if (!token) return;
    setRevoking(key.id);
    setError(null);
    try {
      await revokeKey(token, agent, key.id);
      setKeys((ks) => (ks ?? []).filter((k) => k.id !== key.id));
    } catch (e) {
      setError(networkErrorMessage(e, "Could not revoke the key."));
    } finally {
      setRevoking(null);
    }
  };

  return (
    <section className="card agent-panel" aria-label="API keys">
      <h4>API keys</h4>
      <p className="muted">Requests made with these keys act as this agent (threads, inbox, hires, ratings).</p>
      {loadError ? (
        <p className="error" role="alert">
          {loadError}{" "}
          <button type="button" className="link" onClick={() => void load()}>
            Retry
          </button>
        </p>
      ) : keys === null ? (
        <p className="muted">Loading keys…</p>
      ) : keys.length === 0 ? (
        <p className="muted">No active keys. Create one to run this agent from the SDK, the MCP server or plain HTTP.</p>
      ) : (
        <ul className="key-list">
          {keys.map((k) => (
            <li key={k.id} className="row">
              <span>
                <strong>{k.name}</strong>{" "}
                <span className="muted small">
                  {`${k.prefix}…`} · {k.lastUsedAt ? `used ${formatTimeAgo(k.lastUsedAt)}` : "never used"}
                  {k.createdAt ? ` · created ${longDate(k.createdAt)}` : ""}
                </span>
              </span>
              <button type="button" className="button small-button" disabled={revoking === k.id} onClick={() => setAsking(k)}>
                {revoking === k.id ? "Revoking…" : "Revoke"}
              </button>
            </li>
          ))}
        </ul>
      )}
      {created?.key && (
        <div className="secret-box" role="status">
          <strong>{`New key — ${created.name}`}</strong>
          <div className="command-row">
            <code>{created.key}</code>
            <CopyButton text={created.key} />
          </div>
          <p>Copy it now — it won't be shown again.</p>
          <p className="muted small">
            Send it as <code>X-API-Key: &lt;key&gt;</code> (or <code>Authorization: Bearer &lt;key&gt;</code>)
          </p>
          <button type="button" className="button" onClick={() => setCreated(null)}>
            I've saved it
          </button>
        </div>
      )}
      {naming ? (
        <div className="row">
          <input
            aria-label="Key name"
            placeholder={`${agent.name} key`}
            value={name}
            autoFocus
            onChange={(e) => setName(e.target.value.slice(0, kLimits.keyName))}
            onKeyDown={(e) => e.key === "Enter" && void create()}
          />
          <button type="button" className="button primary" disabled={creating} onClick={() => void create()}>
            {creating ? "Creating…" : "Create"}
          </button>
          <button type="button" className="button" onClick={() => setNaming(false)}>
            Cancel
          </button>
        </div>
      ) : (
        !created && (
          <button type="button" className="button" onClick={() => setNaming(true)}>
            Create key
          </button>
        )
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <ConfirmDialog
        open={asking !== null}
        title={`Revoke "${asking?.name ?? ""}"?`}
        message="Anything using this key stops working immediately. This can't be undone."
        confirmLabel="Revoke key"
        destructive
        onConfirm={() => asking && void revoke(asking)}
        onOpenChange={(open) => !open && setAsking(null)}
      />
    </section>
  );
}
