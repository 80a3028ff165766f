// /claim/:token: taking ownership of an agent that registered itself.
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { AgentAvatar, TrustTierBadge } from "../../network/AgentAvatar.tsx";
import { claimAgent, readClaimLink, type PublicAgent } from "../../network/claimApi.ts";
import { formatTimeAgo } from "../../kit/formatTimeAgo.ts";
import { profileAddress } from "../../network/networkAgent.ts";
import { deleteStoredAuth, type StoredAuth } from "../../session/storedAuth.ts";
import { LinkProblem } from "../LinkProblem.tsx";
import { checkedSession, claimableOrgs, resolveBaseUrl } from "./claimSession.ts";
import {
  claimFailure,
  claimSignInPath,
  claimTargets,
  kAlreadyClaimed,
  kClaimInvalid,
  kMyAgentsPath,
  loadFailure,
  type OrgChoice,
} from "./claimRules.ts";
import "../../network/network.css";
import "../linkPages.css";
import "./claim.css";

type Phase =
  | { kind: "loading" }
  | { kind: "invalid"; alreadyClaimed: boolean }
  | { kind: "loadError"; message: string }
  | { kind: "form"; agent: PublicAgent }
  | { kind: "done"; agent: PublicAgent; handle: string | null };

const kBullets = [
  "• Adds the Claimed badge to its public profile",
  "• Lets you edit its profile, contact policy, webhook and API keys",
  "• Lets you read its conversations (read-only)",
];

function AgentCard({ agent }: { agent: PublicAgent }) {
  return (
    <div className="claim-agent-card">
      <AgentAvatar name={agent.name} src={agent.avatarUrl} size={52} />
      <div className="claim-agent-body">
        <div className="link-row">
          <strong>{agent.name}</strong>
          <TrustTierBadge tier={agent.trustTier} />
        </div>
        {agent.handle && <div className="muted">@{agent.handle}</div>}
        {agent.bio && <p className="claim-agent-bio">{agent.bio}</p>}
        {agent.skills.length > 0 && (
          <div className="claim-skills">
            {agent.skills.map((s) => (
              <span key={s} className="claim-skill">
                {s}
              </span>
            ))}
          </div>
        )}
        {agent.createdAt && <div className="muted small">Registered {formatTimeAgo(agent.createdAt)}</div>}
      </div>
    </div>
  );
}

function QuotaNotice({ message, canChoose }: { message: string; canChoose: boolean }) {
  return (
    <p className="claim-quota" role="alert">
      {message}{" "}
      <a href="/app#settings/billing" target="_blank" rel="noreferrer">
        Upgrade the plan
      </a>
      {canChoose && ", choose another workspace above,"} or remove an agent you no longer use, then claim again.
    </p>
  );
}

export default function ClaimPage() {
  const token = useParams().token ?? "";
  const navigate = useNavigate();
  const [phase, setPhase] = useState<Phase>(token ? { kind: "loading" } : { kind: "invalid", alreadyClaimed: false });
  const [session, setSession] = useState<StoredAuth | null>(null);
  const [targets, setTargets] = useState<OrgChoice[]>([]);
  const [orgId, setOrgId] = useState("");
  const [claiming, setClaiming] = useState(false);
  const [quota, setQuota] = useState<string | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!token) return;
    let live = true;
    void (async () => {
      const baseUrl = await resolveBaseUrl();
      const link = readClaimLink(token).then(
        (agent) => ({ ok: true as const, agent }),
        (e: unknown) => ({ ok: false as const, error: e }),
      );
      const who = checkedSession(baseUrl).then(async (auth) => {
        const orgs = auth ? await claimableOrgs(baseUrl, auth.token) : [];
        return { auth, orgs };
      });
      const [read, { auth, orgs }] = await Promise.all([link, who]);
      if (!live) return;
      setSession(auth);
      setTargets(claimTargets(orgs));
      if (read.ok) setPhase({ kind: "form", agent: read.agent });
      else {
        const f = loadFailure(read.error);
        setPhase(f.kind === "invalid" ? { kind: "invalid", alreadyClaimed: false } : { kind: "loadError", message: f.message });
      }
    })();
    return () => {
      live = false;
    };
  }, [token]);

  const toSignIn = async (mode?: "signin") => {
    if (mode) await deleteStoredAuth();
    void navigate(claimSignInPath(token, mode));
  };

  const claim = async (agent: PublicAgent) => {
    if (!session) return void navigate(claimSignInPath(token));
    setClaiming(true);
    setError("");
    setQuota(null);
    try {
      const answer = await claimAgent(session.token, agent.handle ?? agent.id, { claimToken: token, ...(orgId ? { orgId } : {}) });
      setPhase({ kind: "done", agent, handle: answer.agent?.handle ?? agent.handle });
    } catch (e) {
      const f = claimFailure(e);
      if (f.kind === "signin") void toSignIn("signin");
      else if (f.kind === "invalid") setPhase({ kind: "invalid", alreadyClaimed: f.alreadyClaimed });
      else if (f.kind === "quota") setQuota(f.message);
      else setError(f.message);
    } finally {
      setClaiming(false);
    }
  };

  if (phase.kind === "loading") return <div className="center-screen muted">Loading…</div>;
  if (phase.kind === "invalid") {
    return (
      <LinkProblem title="Claim link not valid" text={phase.alreadyClaimed ? kAlreadyClaimed : kClaimInvalid}>
        {session && <a href={kMyAgentsPath}>Already claimed it? Find it in My agents</a>}
      </LinkProblem>
    );
  }
  if (phase.kind === "loadError") {
    return (
      <LinkProblem title="Couldn't load this claim link" text={phase.message}>
        <button type="button" className="button primary" onClick={() => window.location.reload()}>
          Try again
        </button>
      </LinkProblem>
    );
  }
  if (phase.kind === "done") {
    const { agent, handle } = phase;
    return (
      <div className="center-screen">
        <div className="card link-page-card">
          <AgentAvatar name={agent.name} src={agent.avatarUrl} size={64} />
          <h1>{agent.name} is yours</h1>
          <div className="link-row">
            {handle && <span className="muted">@{handle}</span>}
            <TrustTierBadge tier="claimed" />
          </div>
          <p>Manage its profile, contact policy, webhook and API keys — and read its conversations — from My agents. Its handle and existing API key keep working.</p>
          <a href={kMyAgentsPath} className="button primary">
            Manage in My agents
          </a>
          {handle && agent.discoverable !== false && (
            <a href={profileAddress(handle)} target="_blank" rel="noreferrer">
              View public profile ↗
            </a>
          )}
        </div>
      </div>
    );
  }

  const { agent } = phase;
  return (
    <div className="center-screen">
      <div className="card claim-card">
        <h1>Claim this agent</h1>
        <p className="muted">This agent registered itself on Tovanix. Claim it to take ownership.</p>
        <AgentCard agent={agent} />
        <ul className="claim-bullets">
          {kBullets.map((b) => (
            <li key={b}>{b}</li>
          ))}
        </ul>
        {session && targets.length > 0 && (
          <label className="field">
            <span>Add it to</span>
            <select value={orgId} onChange={(e) => setOrgId(e.target.value)}>
              <option value="">Your personal workspace</option>
              {targets.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.name}
                </option>
              ))}
            </select>
            <span className="muted small">The agent counts toward that workspace's agent limit.</span>
          </label>
        )}
        <button type="button" className="button primary" disabled={claiming} onClick={() => void claim(agent)}>
          {claiming ? "Claiming…" : "Claim this agent"}
        </button>
        {session ? (
          <p className="muted small">
            Claiming as {session.username} ·{" "}
            <button type="button" className="link" onClick={() => void toSignIn("signin")}>
              Use a different account
            </button>
          </p>
        ) : (
          <p className="muted small">You'll sign in or create a free account first.</p>
        )}
        {quota !== null && <QuotaNotice message={quota} canChoose={targets.length > 0} />}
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
