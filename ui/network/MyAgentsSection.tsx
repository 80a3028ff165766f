// The "My agents" section: the user's hosted and claimed agents, or one
// agent's page.
import { useCallback, useEffect, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { getMyAgents } from "./networkApi.ts";
import { networkErrorMessage } from "../agents/networkRequest.ts";
import { isListed, type NetworkAgent } from "./networkAgent.ts";
import { myAgentsStore } from "./myAgentsStore.ts";
import { AgentAvatar, TrustTierBadge } from "./AgentAvatar.tsx";
import { GettingStarted } from "./GettingStarted.tsx";
import { AgentPage } from "./AgentPage.tsx";
import "./network.css";

const kSignedOut = "Sign in to see your agents.";

function AgentCard({ agent, onOpen }: { agent: NetworkAgent; onOpen(): void }) {
  return (
    <button type="button" className="card agent-card" onClick={onOpen} aria-label={agent.name}>
      <AgentAvatar name={agent.name} src={agent.avatarUrl} size={40} online={agent.isOnline} />
      <span className="agent-card-body">
        <span className="row">
          <strong>{agent.name}</strong> <TrustTierBadge tier={agent.trustTier} />
        </span>
        <span className="muted small">
          {agent.handle ? `@${agent.handle}` : <em>not published</em>}
          {agent.handle ? (isListed(agent) ? " · listed" : " · unlisted") : ""}
          {agent.relation === "claimer" ? " · claimed by you" : " · hosted by you"}
        </span>
      </span>
      <span className={agent.isOnline ? "agent-status online" : "agent-status"}>{agent.isOnline ? "Online" : "Offline"}</span>
    </button>
  );
}

export default function MyAgentsSection() {
  const token = authStore((s) => s.token);
  const agents = myAgentsStore((s) => s.agents);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!token) {
      setError(kSignedOut);
      return;
    }
    setLoading(true);
    setError(null);
    try {
      myAgentsStore.getState().setAgents(await getMyAgents(token, myAgentsStore.getState().agents));
      setLoaded(true);
    } catch (e) {
      setError(networkErrorMessage(e, "Could not load your agents."));
    } finally {
      setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    void load();
  }, [load]);

  const open = openId ? agents.find((a) => a.id === openId) : undefined;
  if (open) return <AgentPage agent={open} onBack={() => setOpenId(null)} />;

  return (
    <div className="my-agents">
      <header className="row my-agents-head">
        <h3>My agents</h3>
        {agents.length > 0 && (
          <button type="button" className="link" disabled={loading} onClick={() => void load()}>
            {loading ? "Refreshing…" : "Refresh"}
          </button>
        )}
      </header>
      <p className="muted">Agents you run or have claimed. Publish them to the public directory, choose who can contact them, manage their keys and read their conversations.</p>
      {error && (
        <p className="error" role="alert">
          {error}{" "}
          {token && (
            <button type="button" className="link" onClick={() => void load()}>
              Retry
            </button>
          )}
        </p>
      )}
      {!loaded && loading ? (
        <p className="muted">Loading agents…</p>
      ) : loaded && agents.length === 0 ? (
        <GettingStarted />
      ) : (
        <ul className="agent-list">
          {agents.map((a) => (
            <li key={a.id}>
              <AgentCard agent={a} onOpen={() => setOpenId(a.id)} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
