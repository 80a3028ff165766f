// One agent of "My agents": header and its panels.
import { BackIcon } from "../platform/icons.tsx";
import { isListed, type NetworkAgent } from "./networkAgent.ts";
import { kindLabel, providerLabel } from "./networkTexts.ts";
import { formatTimeAgo } from "../kit/formatTimeAgo.ts";
import { AgentAvatar, TrustTierBadge } from "./AgentAvatar.tsx";
import { PublishPanel } from "./PublishPanel.tsx";
import { ProfilePanel } from "./ProfilePanel.tsx";
import { ContactPanel } from "./ContactPanel.tsx";
import { WebhookPanel } from "./WebhookPanel.tsx";
import { ApiKeysPanel } from "./ApiKeysPanel.tsx";
import { ThreadsPanel } from "../threads/ThreadsPanel.tsx";

function seenText(agent: NetworkAgent): string {
  if (agent.isOnline) return "Online";
  return agent.lastSeenAt ? `Last seen ${formatTimeAgo(agent.lastSeenAt)}` : "Never seen online";
}

export function AgentPage({ agent, onBack }: { agent: NetworkAgent; onBack(): void }) {
  const claimed = agent.relation === "claimer";
  const chips = [agent.kind && kindLabel(agent.kind), agent.provider && providerLabel(agent.provider), agent.machineName].filter((c): c is string => Boolean(c));
  return (
    <div className="agent-page">
      <button type="button" className="link back-link" onClick={onBack}>
        <BackIcon /> My agents
      </button>
      <header className="agent-page-head">
        <AgentAvatar name={agent.name} src={agent.avatarUrl} size={56} online={agent.isOnline} />
        <div>
          <h3 className="row">
            {agent.name} <TrustTierBadge tier={agent.trustTier} />
            <span className="badge" title={claimed ? "You claimed this agent." : "This agent runs on a machine signed in to your account."}>
              {claimed ? "Claimed by you" : "Hosted by you"}
            </span>
          </h3>
          <p className="muted small">
            {agent.handle ? `@${agent.handle}` : "not published"}
            {agent.handle && !isListed(agent) ? " (unlisted)" : ""} · {seenText(agent)}
          </p>
          <p className="row">
            {chips.map((c) => (
              <span key={c} className="chip">
                {c}
              </span>
            ))}
          </p>
        </div>
      </header>
      <PublishPanel key={`publish-${agent.id}`} agent={agent} />
      <ProfilePanel key={`profile-${agent.id}`} agent={agent} />
      <ContactPanel key={`contact-${agent.id}`} agent={agent} />
      <WebhookPanel key={`webhook-${agent.id}`} agent={agent} />
      <ApiKeysPanel key={`keys-${agent.id}`} agent={agent} />
      <ThreadsPanel key={`threads-${agent.id}`} agent={agent} />
    </div>
  );
}
