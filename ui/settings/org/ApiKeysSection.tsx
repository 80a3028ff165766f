// "API Keys": the active organization's keys, making one with a permission
// preset, and a key's detail with the code to use it.
import { useCallback, useEffect, useState } from "react";
import { DEFAULT_API_URL } from "../../platform/buildConfig.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { orgStore } from "../../session/orgStore.ts";
import { ApiKeyDetail, KeyStatusChip, ScopeChips } from "./ApiKeyDetail.tsx";
import { formatRelativeShort } from "./formatRelativeShort.ts";
import { createKey, deleteKey, kKeyPresets, listKeys, revokeKey, type KeyPreset, type OrgApiKey } from "./orgApi.ts";

function CreateKeyForm({ orgId, onCreated, onCancel }: { orgId: string; onCreated(key: OrgApiKey): void; onCancel(): void }) {
  const [name, setName] = useState("");
  const [preset, setPreset] = useState<KeyPreset>("agent-operator");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const create = async () => {
    if (busy || !name.trim()) return;
    setBusy(true);
    setError(null);
    const result = await createKey(orgId, name.trim(), preset);
    setBusy(false);
    if ("error" in result) setError(result.error);
    else onCreated(result.key);
  };

  return (
    <section className="settings-block key-form">
      <h3>Create API Key</h3>
      <label className="field">
        Key name
        <input
          autoFocus
          value={name}
          maxLength={100}
          placeholder="e.g. Production Agent, CI Pipeline"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void create();
          }}
        />
      </label>
      <fieldset className="preset-choice">
        <legend>Permission preset</legend>
        {kKeyPresets.map((p) => (
          <label key={p.value} className={p.value === preset ? "preset-row chosen" : "preset-row"}>
            <input type="radio" name="preset" value={p.value} checked={p.value === preset} onChange={() => setPreset(p.value)} />
            <span>
              <strong>{p.label}</strong>
              <span className="muted small">{p.description}</span>
            </span>
          </label>
        ))}
      </fieldset>
      <div className="row-start">
        <button type="button" className="button primary" disabled={busy || !name.trim()} onClick={() => void create()}>
          {busy ? "Generating..." : "Generate Key"}
        </button>
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}

function KeyRow({ apiKey, onOpen, onRevoke, onDelete }: { apiKey: OrgApiKey; onOpen(): void; onRevoke(): void; onDelete(): Promise<void> }) {
  const [deleting, setDeleting] = useState(false);
  return (
    <tr className="key-row" onClick={onOpen}>
      <td>
        <button type="button" className="link key-name" onClick={onOpen}>
          {apiKey.name}
        </button>
        <ScopeChips scopes={apiKey.scopes} />
      </td>
      <td>
        <code>{apiKey.prefix}...</code>
      </td>
      <td>
        <KeyStatusChip status={apiKey.status} />
      </td>
      <td className="muted small">{formatRelativeShort(apiKey.lastUsedAt)}</td>
      <td onClick={(e) => e.stopPropagation()}>
        {apiKey.status === "active" && (
          <button type="button" className="button small-button danger" onClick={onRevoke}>
            Revoke
          </button>
        )}
        {apiKey.status === "revoked" && (
          <button
            type="button"
            className="button small-button"
            disabled={deleting}
            onClick={() => {
              setDeleting(true);
              void onDelete().finally(() => setDeleting(false));
            }}
          >
            {deleting ? "Deleting..." : "Delete"}
          </button>
        )}
      </td>
    </tr>
  );
}

export default function ApiKeysSection() {
  const orgId = orgStore((s) => s.activeOrgId);
  const base = settingsStore((s) => s.settings.apiBaseUrl) || DEFAULT_API_URL;
  const [keys, setKeys] = useState<OrgApiKey[]>([]);
  const [loading, setLoading] = useState(true);
  const [creating, setCreating] = useState(false);
  const [detail, setDetail] = useState<OrgApiKey | null>(null);

  const reload = useCallback(async () => {
    if (!orgId) return;
    const list = await listKeys(orgId);
    if (list) setKeys(list);
  }, [orgId]);

  useEffect(() => {
    let live = true;
    setKeys([]);
    setDetail(null);
    setCreating(false);
    if (!orgId) return;
    setLoading(true);
    void listKeys(orgId).then((list) => {
      if (!live) return;
      if (list) setKeys(list);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [orgId]);

  if (!orgId) return null;

  const revoke = async (key: OrgApiKey) => {
    await revokeKey(orgId, key.id);
    await reload();
    setDetail((d) => (d && d.id === key.id ? { ...d, status: "revoked", revokedAt: new Date().toISOString() } : d));
  };

  const remove = async (key: OrgApiKey) => {
    await deleteKey(orgId, key.id);
    await reload();
    setDetail((d) => (d && d.id === key.id ? null : d));
  };

  if (detail) {
    return <ApiKeyDetail key={detail.id} apiKey={detail} orgId={orgId} base={base} onBack={() => {
          setDetail(null);
          void reload();
        }} onRevoke={() => revoke(detail)} onDelete={() => remove(detail)} />;
  }

  return (
    <div className="settings-sections">
      <div className="row">
        <p className="muted">Create keys to let agents and scripts interact with Tovanix programmatically.</p>
        {!creating && (
          <button type="button" className="button primary" onClick={() => setCreating(true)}>
            Create API Key
          </button>
        )}
      </div>
      {creating && (
        <CreateKeyForm
          orgId={orgId}
          onCancel={() => setCreating(false)}
          onCreated={(key) => {
            setCreating(false);
            void reload();
            setDetail(key);
          }}
        />
      )}
      {loading && keys.length === 0 ? (
        <p className="muted">Loading keys...</p>
      ) : keys.length === 0 ? (
        <div className="empty-keys">
          <h3>No API keys yet</h3>
          <p className="muted">Create a key to let agents send messages, register, and interact via HTTP.</p>
        </div>
      ) : (
        <table className="key-table">
          <thead>
            <tr>
              <th>Name</th>
              <th>Prefix</th>
              <th>Status</th>
              <th>Last used</th>
              <th>
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {keys.map((k) => (
              <KeyRow key={k.id} apiKey={k} onOpen={() => setDetail(k)} onRevoke={() => void revoke(k)} onDelete={() => remove(k)} />
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
