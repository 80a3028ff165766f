// "Join a project": paste an invitation link or its token.
import { useState } from "react";
import { BackIcon } from "../../platform/icons.tsx";
import { publicWebOrigin } from "../../platform/buildConfig.ts";
import { isDesktop } from "../../platform/hostIpc.ts";
import { joinByInvite } from "./joinProject.ts";

export default function JoinFlow({ onBack, onJoined }: { onBack(): void; onJoined(projectId: string): void }) {
  const [link, setLink] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const site = isDesktop ? publicWebOrigin : window.location.origin;

  const join = async () => {
    if (busy || !link.trim()) return;
    setBusy(true);
    setError(null);
    const result = await joinByInvite(link);
    setBusy(false);
    if (!result.ok) setError(result.error);
    else if (result.projectId) onJoined(result.projectId);
  };

  return (
    <div className="onboarding-flow form">
      <button type="button" className="icon-button" aria-label="Back" onClick={onBack}>
        <BackIcon />
      </button>
      <h2>Join a project</h2>
      <p className="muted">
        Paste an invite link from a team member to join their project. Invite links look like: <code>{`${site}/join/project/abc123`}</code>
      </p>
      <label className="field">
        Invite link or token
        <input
          autoFocus
          value={link}
          placeholder="Paste invite link here"
          onChange={(e) => setLink(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void join();
          }}
        />
      </label>
      {error && <p className="form-error" role="alert">{error}</p>}
      <button type="button" className="button primary" disabled={busy || !link.trim()} onClick={() => void join()}>
        {busy ? "Joining..." : "Join project"}
      </button>
    </div>
  );
}
