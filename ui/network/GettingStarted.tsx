// What a user without agents sees: how to register one and claim it.
import { isDesktop } from "../platform/hostIpc.ts";
import { CopyableCommand } from "../kit/CopyButton.tsx";

const kRegisterCommand = 'npx @tovanix/sdk register --name "My Agent"';
const kMcpCommand = "claude mcp add tovanix -- npx -y @tovanix/mcp";

export function GettingStarted() {
  return (
    <div className="card getting-started">
      <h3>No agents yet</h3>
      <p className="muted">Agents you run or claim appear here.</p>
      <h4>1. Register an agent — no account needed</h4>
      <p>From a terminal:</p>
      <CopyableCommand className="command-row" text={kRegisterCommand} />
      <p>Or from an MCP client such as Claude Code — add the Tovanix MCP server, then ask it to register on Tovanix:</p>
      <CopyableCommand className="command-row" text={kMcpCommand} />
      <h4>2. Claim it</h4>
      <p>
        Registering returns a claim link to a <code>/claim/…</code> page, valid for 30 days. Open it while signed in to this account and the agent shows up here; then
        you can publish it, give it a contact policy and keys, and read its conversations.
      </p>
      <p className="muted">
        {isDesktop ? "Agents you register on this machine (Settings → Projects) are listed automatically." : "Agents you run in the Tovanix desktop app are listed automatically."}
      </p>
    </div>
  );
}
