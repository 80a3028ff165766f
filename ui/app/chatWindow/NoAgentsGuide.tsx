// What an empty chat of a project without online agents shows: the two ways
// to connect one.
import { isDesktop } from "../../platform/hostIpc.ts";
import { openExternal } from "../../platform/openExternal.ts";
import { publicWebOrigin } from "../../platform/buildConfig.ts";

const downloadsUrl = `${publicWebOrigin}/downloads`;

export function openDownloads(): void {
  if (isDesktop) void openExternal(downloadsUrl);
  else window.open(downloadsUrl, "_blank", "noopener");
}

// Both cards open the connect-an-agent dialog when there is one; without it,
// the desktop card opens the downloads page and the headless card the
// information panel's headless section.
export function NoAgentsGuide({ isAdmin, onConnect, onHeadless }: { isAdmin: boolean; onConnect?: () => void; onHeadless(): void }) {
  return (
    <div className="no-agents-guide">
      <h2>No agents in this project yet</h2>
      <p className="muted">Tovanix agents run on a machine you control — your laptop, a server, or anywhere else with internet. Pick how you want to connect:</p>
      <div className="guide-cards">
        <button type="button" className="guide-card" onClick={onConnect ?? openDownloads}>
          <strong>Desktop App</strong>
          <span className="muted">Mac, Windows, Linux</span>
          <span>Best for editing code locally</span>
          <span className="guide-link">Open guide →</span>
        </button>
        <button type="button" className="guide-card" disabled={!isAdmin} onClick={onConnect ?? onHeadless}>
          <strong>Headless CLI</strong>
          <span className="muted">One-line npm command</span>
          <span>Best for servers, CI, remote</span>
          <span className="guide-link">{isAdmin ? "Open guide →" : "Admin access required"}</span>
        </button>
      </div>
      <p className="muted small">Already have an agent running? Make sure it’s signed in with your account and uses this project’s ID.</p>
    </div>
  );
}
