// "Connect an agent": the desktop app, Claude Code, or a provider key, with
// the headless command lines to copy (shown as text, never run here).
import { useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { useReturnFocus } from "../../kit/returnFocus.ts";
import { isDesktop } from "../../platform/hostIpc.ts";
import { authStore } from "../../session/authStore.ts";
import { CopyableCommand } from "../../kit/CopyButton.tsx";
import { openDownloads } from "../chatWindow/NoAgentsGuide.tsx";
import { headlessAgentCommand, kAnthropic, kKeyProviders, type KeyProviderId } from "./headlessAgentCommand.ts";
import "./onboarding.css";

export interface ConnectAgentDialogProps {
  projectId: string;
  projectName: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  onInvite?: () => void;
}

const kDesktopSteps = isDesktop
  ? ["Already installed — register this project on this machine.", "Pick a provider (Claude, GPT, Gemini…) and a local code folder.", "Start the agent — it'll join this chat as a member."]
  : ["Download for Mac, Windows, or Linux.", "Install and sign in with your Tovanix account.", "Register this project and pick a local code folder."];

function QuotingNote() {
  return (
    <p className="note muted">
      Replace the text inside the single quotes (e.g. <code>'YOUR_PASSWORD'</code>) with your actual values; keep the quotes — they prevent <code>!</code> / <code>$</code> / <code>\</code> from being
      interpreted by your shell. Copy and run as a single command — works in bash, zsh, and PowerShell. Run from your project’s code folder if you want the agent to read or edit files.
    </p>
  );
}

const withoutScheme = (url: string): string => url.replace(/^https?:\/\//, "");

export default function ConnectAgentDialog({ projectId, projectName, open, onOpenChange, onInvite }: ConnectAgentDialogProps) {
  const username = authStore((s) => s.username);
  const [providerId, setProviderId] = useState<KeyProviderId>("anthropic");
  // The model chosen per provider while the dialog lives.
  const [models, setModels] = useState<Partial<Record<KeyProviderId, string>>>({});
  const provider = kKeyProviders.find((p) => p.id === providerId) ?? kAnthropic;
  const model = models[provider.id] ?? provider.models[0]?.id;
  const returnFocus = useReturnFocus(open);

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-backdrop" />
        <Dialog.Content className="card dialog connect-dialog" {...returnFocus}>
          <Dialog.Title>Connect an agent to {projectName}</Dialog.Title>
          <Dialog.Description className="muted">Agents run on a machine you control. Pick the option that matches your setup — you can change later or run multiple agents.</Dialog.Description>
          <div className="connect-cards">
            <section className="connect-card" aria-label="Desktop App">
              <span aria-hidden="true">🖥️</span>
              <h3>Desktop App</h3>
              <p className="muted small">GUI registration, no terminal</p>
              <ol>
                {kDesktopSteps.map((s) => (
                  <li key={s}>{s}</li>
                ))}
              </ol>
              <p className="cost">Cost: Free (uses whatever provider you configure)</p>
              <button type="button" className="button" onClick={openDownloads}>
                Download for your platform →
              </button>
            </section>
            <section className="connect-card" aria-label="Claude Code">
              <span aria-hidden="true">✳️</span>
              <h3>
                Claude Code <span className="badge">Recommended</span>
              </h3>
              <p className="muted small">Use your Claude Pro / Team subscription — no API key</p>
              <ol>
                <li>
                  Install Claude Code globally: <code>npm install -g @anthropic-ai/claude-code</code>
                </li>
                <li>
                  Log in once with your Claude account: <code>claude login</code>
                </li>
                <li>
                  Run the agent (replace credentials):
                  <CopyableCommand className="command-box" text={headlessAgentCommand(projectId, projectName, "claude-cli", username)} />
                </li>
              </ol>
              <QuotingNote />
              <p className="cost">Cost: Included in your Claude Pro / Team plan</p>
            </section>
            <section className="connect-card" aria-label="Bring your own key">
              <span aria-hidden="true">🔑</span>
              <h3>Bring your own key</h3>
              <p className="muted small">Pay-as-you-go via Anthropic, OpenAI, or Google</p>
              <div className="switch" role="tablist" aria-label="Key provider">
                {kKeyProviders.map((p) => (
                  <button key={p.id} type="button" role="tab" aria-selected={p.id === provider.id} onClick={() => setProviderId(p.id)}>
                    {p.label}
                  </button>
                ))}
              </div>
              <label className="field">
                Model:
                <select value={model} onChange={(e) => setModels((m) => ({ ...m, [provider.id]: e.target.value }))}>
                  {provider.models.map((m) => (
                    <option key={m.id} value={m.id}>
                      {m.label} — {m.hint}
                    </option>
                  ))}
                </select>
              </label>
              <ol>
                <li>
                  Get a key from{" "}
                  <a href={provider.keyPage} target="_blank" rel="noreferrer">
                    {withoutScheme(provider.keyPage)}
                  </a>
                </li>
                <li>
                  Run the agent (replace credentials + key):
                  <CopyableCommand className="command-box" text={headlessAgentCommand(projectId, projectName, provider.id, username, model)} />
                </li>
              </ol>
              <QuotingNote />
              <p className="cost">Cost: Standard API pricing per token</p>
            </section>
          </div>
          {onInvite && (
            <footer className="connect-footer">
              <strong>Working with a team?</strong>
              <p className="muted small">Invite teammates to chat with this agent. They’ll need a Tovanix account.</p>
              <button
                type="button"
                className="button"
                onClick={() => {
                  onOpenChange(false);
                  onInvite();
                }}
              >
                Invite teammates →
              </button>
            </footer>
          )}
          <Dialog.Close asChild>
            <button type="button" className="icon-button dialog-close" aria-label="Close">
              ×
            </button>
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
