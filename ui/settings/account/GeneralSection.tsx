// "General": who is signed in, this machine's name and fallback provider
// keys (desktop), and signing out.
import { useEffect, useState } from "react";
import { isDesktop } from "../../platform/hostIpc.ts";
import { notificationSetting } from "../../platform/notificationSetting.ts";
import { saveSettings } from "../../platform/appSettings.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { storage } from "../../platform/storage.ts";
import { errorText } from "../../api/errorExtraction.ts";
import { authStore } from "../../session/authStore.ts";
import { signOutLocally } from "../../session/signOut.ts";
import { useFlash } from "../../kit/useFlash.ts";
import { kDownloadsUrl } from "../../platform/buildConfig.ts";

// The storage layout this client writes (start-up clears older ones).
const kSchemaVersionKey = "schema_version";
const kSchemaVersion = 2;

const kKeyFields = [
  { field: "anthropicApiKey", label: "Anthropic (Claude)", placeholder: "sk-ant-…" },
  { field: "openaiApiKey", label: "OpenAI (Codex)", placeholder: "sk-…" },
  { field: "googleApiKey", label: "Google (Gemini)", placeholder: "AIza…" },
] as const;

type KeyField = (typeof kKeyFields)[number]["field"];

function ThisMachine() {
  const settings = settingsStore((s) => s.settings);
  const [machineName, setMachineName] = useState(settings.machineName);
  const [keys, setKeys] = useState<Record<KeyField, string>>(() => ({
    anthropicApiKey: settings.anthropicApiKey ?? "",
    openaiApiKey: settings.openaiApiKey ?? "",
    googleApiKey: settings.googleApiKey ?? "",
  }));
  const [saving, setSaving] = useState(false);
  const [saved, flashSaved] = useFlash(2000);
  const [error, setError] = useState<string | null>(null);
  const configured = kKeyFields.some(({ field }) => keys[field] !== "");

  const save = async () => {
    setSaving(true);
    setError(null);
    const next = {
      ...settingsStore.getState().settings,
      machineName,
      anthropicApiKey: keys.anthropicApiKey || null,
      openaiApiKey: keys.openaiApiKey || null,
      googleApiKey: keys.googleApiKey || null,
    };
    try {
      await saveSettings(next);
      await storage.set(kSchemaVersionKey, kSchemaVersion);
      settingsStore.getState().setSettings(next);
      flashSaved();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="settings-block">
      <h3>This Machine</h3>
      <p className="muted">Settings specific to this desktop installation.</p>
      <label className="field">
        Machine name (cosmetic label)
        <input value={machineName} placeholder="e.g. dev-laptop, ubuntu-agent" onChange={(e) => setMachineName(e.target.value)} />
      </label>
      <details className="fallback-keys">
        <summary>
          Fallback API Keys {configured && <span className="badge">configured</span>} <span className="muted">(optional)</span>
        </summary>
        <p className="muted small">
          Used only if your local CLI auth expires. Your authenticated CLI is always used first. Keys are kept in your OS credential store (Windows Credential Manager, macOS Keychain or Secret Service on Linux). If none is
          available they stay in Tovanix's local settings file — use environment variables on headless servers.
        </p>
        {kKeyFields.map(({ field, label, placeholder }) => (
          <label className="field" key={field}>
            {label}
            <input type="password" autoComplete="off" value={keys[field]} placeholder={placeholder} onChange={(e) => setKeys((k) => ({ ...k, [field]: e.target.value }))} />
          </label>
        ))}
      </details>
      <button type="button" className="button primary" disabled={saving} onClick={() => void save()}>
        {saving ? "Saving..." : saved ? "Saved!" : "Save Settings"}
      </button>
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}

function Notifications() {
  const enabled = notificationSetting((s) => s.enabled);
  useEffect(() => {
    void notificationSetting.getState().load();
  }, []);
  return (
    <section className="settings-block">
      <h3>Notifications</h3>
      <label className="consent">
        <input type="checkbox" checked={enabled} onChange={(e) => void notificationSetting.getState().setEnabled(e.target.checked)} />
        Show desktop notifications
      </label>
      <p className="muted small">While the Tovanix window is not in front: an agent waiting for your approval, a failed run, a finished task.</p>
    </section>
  );
}

export function GeneralSection() {
  const username = authStore((s) => s.username) ?? "";
  return (
    <div className="settings-sections">
      <section className="settings-block">
        <h3>Profile</h3>
        <div className="profile">
          <span className="profile-badge" aria-hidden="true">
            {username.charAt(0).toUpperCase()}
          </span>
          <div>
            <strong data-testid="profile-username">{username}</strong>
            <p className="muted small">Signed in</p>
          </div>
        </div>
      </section>
      {isDesktop && <ThisMachine />}
      {isDesktop && <Notifications />}
      <section className="settings-block">
        <h3>Account</h3>
        <button type="button" className="button" onClick={() => void signOutLocally()}>
          Sign out
        </button>
      </section>
      {!isDesktop && (
        <section className="settings-block">
          <h3>Desktop App</h3>
          <p className="muted">Install the desktop app to run AI agents on your local machine.</p>
          <a className="button" href={kDownloadsUrl} target="_blank" rel="noreferrer">
            Download for Desktop
          </a>
        </section>
      )}
    </div>
  );
}
