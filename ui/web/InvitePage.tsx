// /invite/:token: joining an organization from the link an owner or admin
// copied, for a visitor who may not have an account yet.
import { useEffect, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { apiFetch, currentBaseUrl, readJson } from "../api/request.ts";
import { extractErrorMessage } from "../api/errorExtraction.ts";
import { DEFAULT_API_URL } from "../platform/buildConfig.ts";
import { Logo } from "../platform/Logo.tsx";
import { readStoredAuth } from "../session/storedAuth.ts";
import { SignInScreen } from "../session/SignInScreen.tsx";

export interface OrgInvitation {
  orgName: string;
  role: string;
  expired: boolean;
  exhausted: boolean;
}

type Load = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; invite: OrgInvitation };

const kRedirectDelayMs = 1500;

const baseUrl = (): string => currentBaseUrl() || DEFAULT_API_URL;

async function loadInvitation(token: string): Promise<Load> {
  try {
    const res = await apiFetch(`/api/invites/${encodeURIComponent(token)}`, { baseUrl: baseUrl(), auth: "none" });
    const body = (await readJson(res)) as Partial<OrgInvitation> | null;
    if (!res.ok || !body) return { state: "failed", message: "Invalid or expired invite link." };
    return { state: "ready", invite: { orgName: String(body.orgName ?? ""), role: String(body.role ?? "member"), expired: body.expired === true, exhausted: body.exhausted === true } };
  } catch {
    return { state: "failed", message: "Could not load invite. Check your connection." };
  }
}

function HomeButton() {
  return (
    <a className="button" href="/">
      Go to homepage
    </a>
  );
}

export default function InvitePage() {
  const { token = "" } = useParams();
  const navigate = useNavigate();
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [session, setSession] = useState<string | null | undefined>(undefined);
  const [signingIn, setSigningIn] = useState(false);
  const [joining, setJoining] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [joined, setJoined] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let live = true;
    void Promise.all([loadInvitation(token), readStoredAuth().catch(() => null)]).then(([loaded, auth]) => {
      if (!live) return;
      setLoad(loaded);
      setSession(auth?.token ?? null);
    });
    return () => {
      live = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, [token]);

  const signedIn = async () => {
    setSession((await readStoredAuth().catch(() => null))?.token ?? null);
    setSigningIn(false);
  };

  const join = async () => {
    if (joining || load.state !== "ready") return;
    if (!session) {
      setSigningIn(true);
      return;
    }
    setJoining(true);
    setError(null);
    try {
      const res = await apiFetch(`/api/invites/${encodeURIComponent(token)}/accept`, { baseUrl: baseUrl(), auth: { bearer: session }, method: "POST" });
      if (!res.ok) {
        setError(extractErrorMessage(await readJson(res), "Failed to accept invite."));
        return;
      }
      setJoined(true);
      timer.current = setTimeout(() => navigate("/app", { replace: true }), kRedirectDelayMs);
    } catch {
      setError("Network error. Please try again.");
    } finally {
      setJoining(false);
    }
  };

  if (load.state === "loading" || session === undefined) {
    return (
      <div className="center-screen">
        <Logo size={48} className="pulse" />
        <p>Loading invite…</p>
      </div>
    );
  }
  if (load.state === "failed") {
    return (
      <div className="center-screen">
        <p className="big" aria-hidden="true">
          ❌
        </p>
        <p>{load.message}</p>
        <HomeButton />
      </div>
    );
  }
  const { invite } = load;
  const heading = (
    <>
      <p className="muted">You've been invited to join</p>
      <h1>{invite.orgName}</h1>
      <p>as {invite.role}</p>
    </>
  );
  if (!session || signingIn) {
    return (
      <div className="invite-page">
        <div className="card invite-card">
          {heading}
          <p className="muted">Sign in or create an account to continue.</p>
        </div>
        <SignInScreen onSignedIn={() => void signedIn()} />
      </div>
    );
  }
  if (joined) {
    return (
      <div className="center-screen">
        <p className="big" aria-hidden="true">
          ✅
        </p>
        <h1>Welcome to {invite.orgName}!</h1>
        <p className="muted">Redirecting to the app…</p>
      </div>
    );
  }
  return (
    <div className="center-screen">
      <div className="card invite-card">
        <Logo size={48} />
        {heading}
        {invite.expired ? (
          <p className="form-error">This invite has expired.</p>
        ) : invite.exhausted ? (
          <p className="form-error">This invite has reached its usage limit.</p>
        ) : (
          <button type="button" className="button primary" disabled={joining} onClick={() => void join()}>
            {joining ? "Joining…" : "Join Organization"}
          </button>
        )}
        {error && <p className="form-error">{error}</p>}
        <HomeButton />
      </div>
    </div>
  );
}
