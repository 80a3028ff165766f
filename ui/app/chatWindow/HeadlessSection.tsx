// The information panel's "Connect Headless Agent": the command line that runs
// an agent for this project on another machine (shown as text, never run here).
import { authStore } from "../../session/authStore.ts";
import { CopyButton } from "../../kit/CopyButton.tsx";
import { infoPanelAgentCommand } from "../onboarding/headlessAgentCommand.ts";

export interface HeadlessSectionProps {
  projectId: string;
  projectName: string;
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function HeadlessSection({ projectId, projectName, open, onOpenChange }: HeadlessSectionProps) {
  const username = authStore((s) => s.username);
  const command = infoPanelAgentCommand(projectId, projectName, username);
  return (
    <details className="info-section headless-section" open={open} onToggle={(e) => onOpenChange(e.currentTarget.open)}>
      <summary>Connect Headless Agent</summary>
      <p className="muted">Run the command below on any machine with Node.js. It signs in as a hidden user, joins this project’s channel, and responds to mentions.</p>
      <div className="command-box">
        <code className="selectable">{command}</code>
        <CopyButton text={command} className="button" />
      </div>
      <p className="note muted">
        Replace the text inside the single quotes with your credentials; keep the quotes — they protect special characters from your shell. Supports <code>--openai-key</code>, <code>--google-key</code>, or{" "}
        <code>--claude-cli</code> instead of <code>--anthropic-key</code>.
      </p>
      <h4>Where should I run it?</h4>
      <ul>
        <li>
          <strong>From your project’s code folder</strong> if you want the agent to read or edit those files (most coding agents)
        </li>
        <li>
          <strong>Any folder</strong> is fine if the agent just answers questions or calls external APIs
        </li>
      </ul>
      <h4>Keep it running</h4>
      <ul>
        <li>
          Linux / macOS server: wrap in a <code>systemd</code> unit or <code>launchd</code> plist
        </li>
        <li>Windows: use Task Scheduler with “Run whether user is logged on or not.”</li>
        <li>Quick dev: just leave the terminal open.</li>
      </ul>
    </details>
  );
}
