import { useState } from "react";
import { forgotPassword } from "./signInApi.ts";
import { kEmailRequired, kResetFailed, kResetIntro, kResetSent } from "./signInTexts.ts";

// The password-reset request: an address, then "Check your email".
export function PasswordResetRequest({ baseUrl, onClose }: { baseUrl: string; onClose: () => void }) {
  const [email, setEmail] = useState("");
  const [sent, setSent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const close = () => {
    setEmail("");
    setSent(false);
    setError("");
    onClose();
  };

  const submit = async () => {
    if (email.trim() === "") {
      setError(kEmailRequired);
      return;
    }
    setBusy(true);
    setError("");
    const r = await forgotPassword(baseUrl, email, kResetFailed);
    setBusy(false);
    if (r.ok) setSent(true);
    else setError(r.message);
  };

  if (sent) {
    return (
      <div className="form">
        <h2>Check your email</h2>
        <p>{kResetSent}</p>
        <button type="button" className="button primary" onClick={close}>
          Back to sign in
        </button>
      </div>
    );
  }
  return (
    <div className="form">
      <p>{kResetIntro}</p>
      <label className="field">
        <span>Email</span>
        <input
          type="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void submit();
          }}
        />
      </label>
      <button type="button" className="button primary" disabled={busy} onClick={() => void submit()}>
        {busy ? "Sending..." : "Send Reset Link"}
      </button>
      <button type="button" className="link" onClick={close}>
        Back to sign in
      </button>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
