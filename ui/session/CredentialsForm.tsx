import type { KeyboardEvent } from "react";
import { TermsConsent } from "./TermsConsent.tsx";

export interface Credentials {
  username: string;
  email: string;
  password: string;
  confirm: string;
  consent: boolean;
}

interface Props {
  mode: "register" | "signin";
  values: Credentials;
  busy: boolean;
  onChange(values: Credentials): void;
  onSubmit(): void;
  onForgotPassword(): void;
}

// The username and password fields, for signing in or registering.
export function CredentialsForm({ mode, values, busy, onChange, onSubmit, onForgotPassword }: Props) {
  const set = (patch: Partial<Credentials>) => onChange({ ...values, ...patch });
  const submitOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      onSubmit();
    }
  };
  const register = mode === "register";
  return (
    <div className="form">
      <label className="field">
        <span>Username</span>
        <input
          autoComplete="username"
          placeholder={register ? "Choose a username" : "your-username"}
          value={values.username}
          onChange={(e) => set({ username: e.target.value })}
        />
      </label>
      {register && (
        <label className="field">
          <span>
            Email <small>(for password recovery)</small>
          </span>
          <input type="email" autoComplete="email" placeholder="you@example.com" value={values.email} onChange={(e) => set({ email: e.target.value })} />
        </label>
      )}
      <label className="field">
        <span>Password</span>
        <input
          type="password"
          autoComplete={register ? "new-password" : "current-password"}
          placeholder={register ? "Choose a password" : "••••••••"}
          value={values.password}
          onChange={(e) => set({ password: e.target.value })}
          onKeyDown={submitOnEnter}
        />
      </label>
      {register && (
        <>
          <label className="field">
            <span>Confirm password</span>
            <input
              type="password"
              autoComplete="new-password"
              placeholder="Re-enter your password"
              value={values.confirm}
              onChange={(e) => set({ confirm: e.target.value })}
              onKeyDown={submitOnEnter}
            />
          </label>
          <TermsConsent checked={values.consent} onChange={(consent) => set({ consent })} />
        </>
      )}
      <button type="button" className="button primary" disabled={busy} onClick={onSubmit}>
        {register ? (busy ? "Creating account..." : "Create account") : busy ? "Signing in..." : "Sign in"}
      </button>
      {!register && (
        <button type="button" className="link" onClick={onForgotPassword}>
          Forgot your password?
        </button>
      )}
    </div>
  );
}
