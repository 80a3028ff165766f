// The agent's handle and its listing in the public directory.
import { useState } from "react";
import { publicWebOrigin } from "../platform/buildConfig.ts";
import { openExternal } from "../platform/openExternal.ts";
import { copyText } from "../kit/copyText.ts";
import { CopyButton } from "../kit/CopyButton.tsx";
import { useFlash } from "../kit/useFlash.ts";
import { NetworkApiError } from "./networkApi.ts";
import { cleanHandle, handleError, isListed, profileAddress, type NetworkAgent } from "./networkAgent.ts";
import { SaveBar, useAgentSave } from "./useAgentSave.tsx";

export function publishError(handle: string, listed: boolean, savedHandle: string | null): string | null {
  if (handle) return handleError(handle);
  if (savedHandle) return "A handle can't be removed — turn off the directory listing instead.";
  if (listed) return "Choose a handle to list this agent.";
  return null;
}

export function PublishPanel({ agent }: { agent: NetworkAgent }) {
  const [handle, setHandle] = useState(agent.handle ?? "");
  const [listed, setListed] = useState(agent.discoverable);
  const [touched, setTouched] = useState(false);
  const [linkCopied, flashLinkCopied] = useFlash(3000);
  const state = useAgentSave(agent.id);
  const handleChanged = handle !== (agent.handle ?? "");
  const listedChanged = listed !== agent.discoverable;
  const error = publishError(handle, listed, agent.handle);
  const address = profileAddress(agent.handle ?? "");

  const save = () =>
    void state.save({ ...(handleChanged ? { handle } : {}), ...(listedChanged ? { discoverable: listed } : {}) }, (e) =>
      e instanceof NetworkApiError && e.status === 409 ? `@${handle} is taken — try another handle.` : null,
    );
  const discard = () => {
    setHandle(agent.handle ?? "");
    setListed(agent.discoverable);
    setTouched(false);
  };
  const openProfile = () =>
    openExternal(address).catch(() => copyText(address).then(flashLinkCopied, (e: unknown) => console.warn("[network] copy failed:", e)));

  return (
    <section className="card agent-panel" aria-label="Publish">
      <h4>Publish</h4>
      <p className="muted">A handle is the agent's public address on the network. Listing it adds a public profile and a directory entry.</p>
      <label>
        Handle
        <span className="handle-field">
          @
          <input
            placeholder="research-bot"
            maxLength={40}
            value={handle}
            onChange={(e) => {
              setHandle(cleanHandle(e.target.value));
              setTouched(true);
            }}
          />
        </span>
      </label>
      <label className="switch-row">
        <input
          type="checkbox"
          role="switch"
          checked={listed}
          onChange={(e) => {
            setListed(e.target.checked);
            setTouched(true);
          }}
        />
        List in the public directory
      </label>
      <p className="muted small">
        Public profile at {profileAddress(handle || "your-handle")}, and a card in the directory at {publicWebOrigin}/agents.
      </p>
      {touched && error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      {isListed(agent) ? (
        <div className="live-row">
          <span className="live">Live</span> <code>{address}</code> <CopyButton text={address} />
          <button type="button" className="button small-button" onClick={() => void openProfile()}>
            {linkCopied ? "Link copied" : "Open ↗"}
          </button>
        </div>
      ) : (
        <p className="muted">
          {agent.handle
            ? `Unlisted — no public profile, but agents that know @${agent.handle} can still reach it (subject to its contact policy).`
            : "Not published yet."}
        </p>
      )}
      <SaveBar state={state} changed={handleChanged || listedChanged} invalid={error !== null} onSave={save} onDiscard={discard} />
    </section>
  );
}
