// The client API keys of one project: write-only fields, saved or cleared
// one provider at a time; stored keys are never shown.
import { useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { errorText } from "../../api/errorExtraction.ts";
import { CloseIcon } from "../../platform/icons.tsx";
import { ClientLedgerNotEnabledError, updateClientApiKeys } from "./ledgerApi.ts";
import { kKeyFields, kKeyProviders, keysToSave, type KeyProvider } from "./ledgerRules.ts";

const kNotEnabled = "Client Ledger is not enabled for this org — upgrade to an Agency plan.";

const failureText = (e: unknown): string => (e instanceof ClientLedgerNotEnabledError ? kNotEnabled : errorText(e));

type Fields = Record<KeyProvider, string>;
const kEmpty: Fields = { anthropic: "", openai: "", google: "", custom: "" };

export function ClientKeysDialog({ projectId, projectName, onClose }: { projectId: string; projectName: string; onClose(): void }) {
  const [fields, setFields] = useState<Fields>(kEmpty);
  const [shown, setShown] = useState<Partial<Record<KeyProvider, boolean>>>({});
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const save = async () => {
    const keys = keysToSave(fields);
    if (!keys) {
      setResult({ ok: false, text: "Enter at least one key to save (leave blank to skip)." });
      return;
    }
    setSaving(true);
    try {
      const updated = await updateClientApiKeys(projectId, keys);
      setFields(kEmpty);
      setResult({ ok: true, text: `Saved: ${updated.join(", ")}. Values are encrypted at rest.` });
    } catch (e) {
      setResult({ ok: false, text: failureText(e) });
    } finally {
      setSaving(false);
    }
  };

  const clear = async (p: KeyProvider) => {
    const { label } = kKeyFields[p];
    if (!window.confirm(`Clear the ${label} for ${projectName}?`)) return;
    try {
      await updateClientApiKeys(projectId, { [p]: null });
      setResult({ ok: true, text: `Cleared ${label}.` });
    } catch (e) {
      setResult({ ok: false, text: failureText(e) });
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-backdrop" />
        <Dialog.Content className="card dialog client-keys-dialog">
          <div className="panel-head">
            <div>
              <Dialog.Title>Client API keys</Dialog.Title>
              <p className="muted small">{projectName}</p>
            </div>
            <Dialog.Close asChild>
              <button type="button" className="icon-button" aria-label="Close">
                <CloseIcon />
              </button>
            </Dialog.Close>
          </div>
          <Dialog.Description className="note">
            Keys are encrypted at rest with AES-256-GCM and only ever decrypted when an agent runs on this project. They are never shown back after save. Every read and write is recorded in
            the audit log.
          </Dialog.Description>
          {kKeyProviders.map((p) => {
            const f = kKeyFields[p];
            const id = `client-key-${p}`;
            return (
              <div key={p} className="field key-field">
                <label htmlFor={id}>{f.label}</label>
                <div className="row-start">
                  <input
                    id={id}
                    type={shown[p] ? "text" : "password"}
                    autoComplete="off"
                    spellCheck={false}
                    placeholder={f.placeholder}
                    value={fields[p]}
                    onChange={(e) => setFields((old) => ({ ...old, [p]: e.target.value }))}
                  />
                  <button type="button" className="button small-button" title={shown[p] ? "Hide" : "Show"} onClick={() => setShown((s) => ({ ...s, [p]: !s[p] }))}>
                    {shown[p] ? "Hide" : "Show"}
                  </button>
                </div>
                <span className="muted small">{f.hint}</span>
                <button type="button" className="link small" onClick={() => void clear(p)}>
                  Clear stored key
                </button>
              </div>
            );
          })}
          {result && (
            <p className={result.ok ? "note" : "danger-text"} role={result.ok ? "status" : "alert"}>
              {result.text}
            </p>
          )}
          <div className="dialog-actions">
            <Dialog.Close asChild>
              <button type="button" className="button">
                Cancel
              </button>
            </Dialog.Close>
            <button type="button" className="button primary" disabled={saving} onClick={() => void save()}>
              {saving ? "Saving..." : "Save keys"}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
