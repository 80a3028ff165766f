// "Security": the e-mail address, the password, every session, the data
// export and the account's deletion.
import { useEffect, useState } from "react";
import { errorText } from "../../api/errorExtraction.ts";
import { exportAccountData, signOutEverywhere } from "../../session/accountApi.ts";
import { replaceToken } from "../../session/signOut.ts";
import { useFlash } from "../../kit/useFlash.ts";
import { changePassword, fetchEmail, updateEmail } from "./accountSettingsApi.ts";
import { DeleteAccountPanel } from "./DeleteAccountPanel.tsx";

const kMinPasswordLength = 8;

function EmailBlock() {
  const [email, setEmail] = useState("");
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [updated, flashUpdated] = useFlash(3000);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    fetchEmail()
      .then((value) => live && setEmail(value))
      .catch((e: unknown) => console.error("[SecuritySection] fetchEmail failed:", e))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  const save = async () => {
    if (saving) return;
    if (!email.trim()) {
      setError("Email is required.");
      return;
    }
    setSaving(true);
    setError(null);
    const result = await updateEmail(email);
    setSaving(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setEmail(result.value);
    flashUpdated();
  };

  return (
    <section className="settings-block">
      <h3>Email</h3>
      <p className="muted">Used for password recovery and notifications.</p>
      <label className="field">
        Email
        <input
          type="email"
          value={email}
          disabled={loading}
          placeholder={loading ? "Loading..." : "you@example.com"}
          onChange={(e) => setEmail(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void save();
          }}
        />
      </label>
      <button type="button" className="button primary" disabled={saving || loading} onClick={() => void save()}>
        {saving ? "Saving..." : updated ? "Email Updated!" : "Update Email"}
      </button>
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}

function PasswordBlock() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [changed, flashChanged] = useFlash(3000);
  const [error, setError] = useState<string | null>(null);

  const submit = async () => {
    if (busy) return;
    let problem: string | null = null;
    if (!current || !next) problem = "Both fields are required.";
    else if (next !== confirm) problem = "New passwords don't match.";
    else if (next.length < kMinPasswordLength) problem = "New password must be at least 8 characters.";
    setError(problem);
    if (problem) return;
    setBusy(true);
    const result = await changePassword(current, next);
    if (!result.ok) {
      setBusy(false);
      setError(result.error);
      return;
    }
    // The service already holds the new password; a failed write of the new
    // token only means the next start signs in again.
    if (result.value) await replaceToken(result.value).catch((e: unknown) => console.error("[SecuritySection] storing the new token failed:", e));
    setBusy(false);
    setCurrent("");
    setNext("");
    setConfirm("");
    flashChanged();
  };

  return (
    <section className="settings-block">
      <h3>Password</h3>
      <p className="muted">Change your account password. Every other device signed in to this account is signed out.</p>
      <label className="field">
        Current password
        <input type="password" autoComplete="current-password" placeholder="••••••••" value={current} onChange={(e) => setCurrent(e.target.value)} />
      </label>
      <label className="field">
        New password
        <input type="password" autoComplete="new-password" placeholder="••••••••" value={next} onChange={(e) => setNext(e.target.value)} />
      </label>
      <label className="field">
        Confirm new password
        <input
          type="password"
          autoComplete="new-password"
          placeholder="••••••••"
          value={confirm}
          onChange={(e) => setConfirm(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void submit();
          }}
        />
      </label>
      <button type="button" className="button primary" disabled={busy} onClick={() => void submit()}>
        {busy ? "Changing..." : changed ? "Password Changed!" : "Change Password"}
      </button>
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}

function SessionsBlock() {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await signOutEverywhere();
    } catch (e) {
      setError(errorText(e));
      setConfirming(false);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="settings-block">
      <h3>Sessions</h3>
      <p className="muted">
        Signed in somewhere you don't recognise? Sign out of Tovanix on every device and browser, including this one. API keys and agent keys keep working; revoke those under API Keys and My agents.
      </p>
      {confirming ? (
        <div className="row-start">
          <button type="button" className="button danger" disabled={busy} onClick={() => void confirm()}>
            {busy ? "Signing out…" : "Yes, sign out everywhere"}
          </button>
          <button type="button" className="button" disabled={busy} onClick={() => setConfirming(false)}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="button" onClick={() => setConfirming(true)}>
          Sign out everywhere
        </button>
      )}
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}

function DataBlock() {
  const [busy, setBusy] = useState(false);
  const [done, flashDone] = useFlash(4000);
  const [error, setError] = useState<string | null>(null);

  const download = async () => {
    setBusy(true);
    setError(null);
    try {
      await exportAccountData();
      flashDone();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="settings-block">
      <h3>Your data</h3>
      <p className="muted">
        Download a copy of your account as a JSON file: profile, organizations and projects you belong to, messages you sent, your agents, API key details (never the keys themselves), ratings, and security log entries about you.
      </p>
      <button type="button" className="button" disabled={busy} onClick={() => void download()}>
        {busy ? "Preparing…" : done ? "Downloaded" : "Download my data"}
      </button>
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}

export function SecuritySection() {
  return (
    <div className="settings-sections">
      <EmailBlock />
      <PasswordBlock />
      <SessionsBlock />
      <DataBlock />
      <DeleteAccountPanel />
    </div>
  );
}
