// /reset-password?token=: choosing a new password from the e-mailed link.
import { useState } from "react";
import { Link, useSearchParams } from "react-router";
import { Logo } from "../../platform/Logo.tsx";
import { resetProblem } from "./resetChecks.ts";
import { resetPassword } from "./resetPasswordApi.ts";

export default function ResetPasswordPage() {
  const [params] = useSearchParams();
  const token = params.get("token");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState(false);

  if (!token) {
    return (
      <div className="center-screen">
        <div className="card">
          <h1>Invalid Reset Link</h1>
          <p>This link is missing the reset token. Please request a new password reset.</p>
          <Link to="/login">Back to login</Link>
        </div>
      </div>
    );
  }

  if (done) {
    return (
      <div className="center-screen">
        <div className="card link-page-card">
          <p className="link-page-icon">✅</p>
          <h1>Password Reset</h1>
          <p>Your password has been changed. You can now sign in with your new password.</p>
          <Link to="/login" className="button primary">
            Sign in
          </Link>
        </div>
      </div>
    );
  }

  const submit = async () => {
    if (busy) return;
    const problem = resetProblem(password, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError("");
    const failure = await resetPassword(token, password);
    setBusy(false);
    if (failure === null) setDone(true);
    else setError(failure);
  };

  return (
    <div className="center-screen">
      <div className="brand">
        <Logo size={56} />
        <h1>Tovanix</h1>
      </div>
      <form
        className="card form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <h2>Choose a new password</h2>
        <label className="field">
          <span>New password</span>
          <input type="password" autoComplete="new-password" placeholder="At least 8 characters" value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        <label className="field">
          <span>Confirm new password</span>
          <input type="password" autoComplete="new-password" placeholder="Re-enter your password" value={confirm} onChange={(e) => setConfirm(e.target.value)} />
        </label>
        <button type="submit" className="button primary" disabled={busy}>
          {busy ? "Resetting..." : "Reset Password"}
        </button>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </div>
  );
}
