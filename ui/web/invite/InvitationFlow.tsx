// An invitation link's page, for whatever the link invites to: read it, let
// a signed-out visitor sign in or register, join, and go on to the app.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { Logo } from "../../platform/Logo.tsx";
import { readStoredAuth } from "../../session/storedAuth.ts";
import { SignInScreen } from "../../session/SignInScreen.tsx";
import { LinkProblem } from "../LinkProblem.tsx";
import "../linkPages.css";

export const kInviteInvalid = "Invalid or expired invite link.";
export const kInviteUnreachable = "Could not load invite. Check your connection.";
export const kInviteExpired = "This invite has expired.";
export const kInviteExhausted = "This invite has reached its usage limit.";
export const kJoinNetworkError = "Network error. Please try again.";
export const kWelcomeDelayMs = 1500;

export interface Invitation {
  name: string;
  description?: string | null;
  role: string;
  expired: boolean;
  exhausted: boolean;
}

export type InvitationRead = { kind: "ok"; invitation: Invitation } | { kind: "failed" } | { kind: "network" };
export type JoinResult = { kind: "ok" } | { kind: "redirect"; to: string } | { kind: "failed"; message: string } | { kind: "network" };

export interface InvitationFlowProps {
  read(): Promise<InvitationRead>;
  join(sessionToken: string): Promise<JoinResult>;
  // What to do instead of showing an invitation (a client link opens its portal).
  redirectFor?(invitation: Invitation): string | null;
  icon?: ReactNode;
  joinLabel: string;
}

type Phase = { kind: "loading" } | { kind: "failed" } | { kind: "network" } | { kind: "ready"; invitation: Invitation; signedIn: boolean } | { kind: "welcome"; name: string };

const signedInNow = () => readStoredAuth().then((a) => a, () => null);

function InvitedTo({ invitation, icon }: { invitation: Invitation; icon?: ReactNode }) {
  return (
    <>
      {icon && <p className="link-page-icon">{icon}</p>}
      <p className="muted">You've been invited to join</p>
      <h1>{invitation.name}</h1>
      {invitation.description && <p>{invitation.description}</p>}
      <p className="muted">as {invitation.role}</p>
    </>
  );
}

export function InvitationFlow({ read, join, redirectFor, icon, joinLabel }: InvitationFlowProps) {
  const navigate = useNavigate();
  const [phase, setPhase] = useState<Phase>({ kind: "loading" });
  const [askSignIn, setAskSignIn] = useState(false);
  const [joining, setJoining] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    void Promise.all([read(), signedInNow()]).then(([r, auth]) => {
      if (!live) return;
      if (r.kind !== "ok") return setPhase({ kind: r.kind });
      const to = redirectFor?.(r.invitation) ?? null;
      if (to) return void navigate(to, { replace: true });
      setPhase({ kind: "ready", invitation: r.invitation, signedIn: auth !== null });
    });
    return () => {
      live = false;
    };
  }, [read, redirectFor, navigate]);

  useEffect(() => {
    if (phase.kind !== "welcome") return;
    const timer = window.setTimeout(() => navigate("/app", { replace: true }), kWelcomeDelayMs);
    return () => window.clearTimeout(timer);
  }, [phase.kind, navigate]);

  const signedIn = useCallback(() => {
    setAskSignIn(false);
    setPhase((p) => (p.kind === "ready" ? { ...p, signedIn: true } : p));
  }, []);

  if (phase.kind === "loading") return <div className="center-screen muted">Loading invite…</div>;
  if (phase.kind === "failed") return <LinkProblem icon="❌" text={kInviteInvalid} />;
  if (phase.kind === "network") return <LinkProblem text={kInviteUnreachable} />;
  if (phase.kind === "welcome") {
    return (
      <div className="center-screen">
        <div className="card link-page-card">
          <p className="link-page-icon">✅</p>
          <h1>Welcome to {phase.name}!</h1>
          <p className="muted">Redirecting to the app…</p>
        </div>
      </div>
    );
  }

  const { invitation } = phase;
  if (!phase.signedIn || askSignIn) {
    return (
      <div className="center-screen link-page-stack">
        <div className="card link-page-card">
          <InvitedTo invitation={invitation} icon={icon} />
          <p>Sign in or create an account to continue.</p>
        </div>
        <SignInScreen onSignedIn={signedIn} />
      </div>
    );
  }

  const accept = async () => {
    const auth = await signedInNow();
    if (!auth) {
      setAskSignIn(true);
      return;
    }
    setJoining(true);
    setError("");
    const r = await join(auth.token);
    setJoining(false);
    if (r.kind === "ok") setPhase({ kind: "welcome", name: invitation.name });
    else if (r.kind === "redirect") void navigate(r.to, { replace: true });
    else setError(r.kind === "failed" ? r.message : kJoinNetworkError);
  };

  return (
    <div className="center-screen">
      <div className="card link-page-card">
        <Logo size={48} />
        <InvitedTo invitation={invitation} icon={icon} />
        {invitation.expired ? (
          <p>{kInviteExpired}</p>
        ) : invitation.exhausted ? (
          <p>{kInviteExhausted}</p>
        ) : (
          <button type="button" className="button primary" disabled={joining} onClick={() => void accept()}>
            {joining ? "Joining…" : joinLabel}
          </button>
        )}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <a href="/" className="button">
          Go to homepage
        </a>
      </div>
    </div>
  );
}
