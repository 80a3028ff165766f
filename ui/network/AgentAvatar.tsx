// An agent's picture (secure addresses only) or its initial, with an online dot.
import { useState } from "react";
import { kTrustTiers, type TrustTier } from "./networkTexts.ts";

export function AgentAvatar({ name, src, size, online }: { name: string; src: string | null; size: number; online?: boolean }) {
  const [failed, setFailed] = useState<string | null>(null);
  const showPicture = src !== null && src.startsWith("https://") && failed !== src;
  const dot = Math.max(10, Math.round(size * 0.3));
  return (
    <span className="agent-avatar" style={{ width: size, height: size }} aria-hidden="true">
      {showPicture ? (
        <img src={src} alt="" width={size} height={size} onError={() => setFailed(src)} />
      ) : (
        <span className="agent-avatar-initial" style={{ fontSize: Math.max(11, Math.round(size * 0.4)) }}>
          {name.charAt(0).toUpperCase() || "?"}
        </span>
      )}
      {online !== undefined && <span className={online ? "agent-avatar-dot online" : "agent-avatar-dot"} style={{ width: dot, height: dot }} />}
    </span>
  );
}

export function TrustTierBadge({ tier }: { tier: TrustTier }) {
  const t = kTrustTiers[tier] ?? kTrustTiers.unclaimed;
  return (
    <span className="tier-badge" title={t.tooltip} style={{ borderColor: t.colour, color: t.colour }}>
      {t.label}
    </span>
  );
}
