// One API key: the key itself (only when just made), its facts, the code to
// post a message with it, the text for an agent's instructions, and the
// organization's projects the key can reach.
import { useState } from "react";
import { contactsStore, type ProjectContact } from "../../chat/contactsStore.ts";
import { CopyButton } from "../../kit/CopyButton.tsx";
import { formatRelativeShort } from "./formatRelativeShort.ts";
import { agentSetupText, messagesUrl, snippet, type SnippetTab } from "./keySnippets.ts";
import { moveProjectToOrg, type OrgApiKey } from "./orgApi.ts";

const kSnippetTabs: readonly { value: SnippetTab; label: string }[] = [
  { value: "curl", label: "cURL" },
  { value: "python", label: "Python" },
  { value: "node", label: "Node.js" },
];

const kGuideTabs: readonly { value: "agent" | "webhook"; label: string }[] = [
  { value: "agent", label: "Agent Setup" },
  { value: "webhook", label: "Webhook / Script" },
];

const longDate = (iso: string): string => new Date(iso).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });

export function KeyStatusChip({ status }: { status: OrgApiKey["status"] }) {
  return <span className={`status-chip ${status}`}>{status}</span>;
}

export function ScopeChips({ scopes }: { scopes: string[] }) {
  return (
    <span className="scope-chips">
      {scopes.map((s) => (
        <span key={s} className="scope-chip">
          {s}
        </span>
      ))}
    </span>
  );
}

function Tabs<T extends string>({ label, tabs, value, onChange }: { label: string; tabs: readonly { value: NoInfer<T>; label: string }[]; value: T; onChange: (v: T) => void }) {
  return (
    <div className="tabs" role="tablist" aria-label={label}>
      {tabs.map((t) => (
        <button key={t.value} type="button" role="tab" aria-selected={t.value === value} className="tab" onClick={() => onChange(t.value)}>
          {t.label}
        </button>
      ))}
    </div>
  );
}

function CodeBox({ text }: { text: string }) {
  return (
    <div className="code-box">
      <pre>
        <code>{text}</code>
      </pre>
      <CopyButton text={text} />
    </div>
  );
}

function MoveButton({ project, orgId }: { project: ProjectContact; orgId: string }) {
  const [moving, setMoving] = useState(false);
  const move = async () => {
    setMoving(true);
    const ok = await moveProjectToOrg(project.id, orgId);
    setMoving(false);
    const current = contactsStore.getState().contacts.get(project.id);
    if (ok && current) contactsStore.getState().upsertContact({ ...current, orgId });
  };
  return (
    <button type="button" className="button small-button" disabled={moving} onClick={() => void move()}>
      {moving ? "Moving..." : "Move to org"}
    </button>
  );
}

export interface ApiKeyDetailProps {
  apiKey: OrgApiKey;
  orgId: string;
  base: string;
  onBack(): void;
  onRevoke(): Promise<void>;
  onDelete(): Promise<void>;
}

export function ApiKeyDetail({ apiKey, orgId, base, onBack, onRevoke, onDelete }: ApiKeyDetailProps) {
  const contacts = contactsStore((s) => s.contacts);
  const [projectId, setProjectId] = useState("");
  const [tab, setTab] = useState<SnippetTab>("curl");
  const [guide, setGuide] = useState<"agent" | "webhook">("agent");
  const [deleting, setDeleting] = useState(false);

  const isNew = apiKey.key !== undefined;
  const shownKey = apiKey.key ?? `${apiKey.prefix}...`;
  const all = [...contacts.values()];
  const inOrg = all.filter((p) => p.orgId === orgId);
  const loose = all.filter((p) => !p.orgId);
  const chosen = inOrg.find((p) => p.id === projectId);
  const input = { base, key: shownKey, projectId: chosen ? chosen.id : null };

  return (
    <div className="settings-sections key-detail">
      <section className="settings-block">
        <h3>{isNew ? "API Key Created" : apiKey.name}</h3>
        <p className="muted">{isNew ? "Copy your key now. You won't be able to see it again." : "Key details, code snippets, and integration guide."}</p>
        <div className="key-box" aria-label={apiKey.name}>
          <span className="muted small">{apiKey.name}</span>
          {isNew ? (
            <div className="row-start">
              <code className="full-key">{apiKey.key}</code>
              <CopyButton text={apiKey.key ?? ""} />
            </div>
          ) : (
            <div className="row-start">
              <code>{apiKey.prefix}...</code>
              <span className="muted small">Full key not recoverable</span>
            </div>
          )}
        </div>
        {!isNew && (
          <dl className="key-facts">
            <div>
              <dt>Status:</dt>
              <dd>
                <KeyStatusChip status={apiKey.status} />
              </dd>
            </div>
            {apiKey.rateLimitRpm !== null && (
              <div>
                <dt>Rate limit:</dt>
                <dd>{apiKey.rateLimitRpm} RPM</dd>
              </div>
            )}
            {apiKey.createdAt && (
              <div>
                <dt>Created:</dt>
                <dd>{longDate(apiKey.createdAt)}</dd>
              </div>
            )}
            <div>
              <dt>Last used:</dt>
              <dd>{formatRelativeShort(apiKey.lastUsedAt)}</dd>
            </div>
            {apiKey.expiresAt && (
              <div>
                <dt>Expires:</dt>
                <dd>{longDate(apiKey.expiresAt)}</dd>
              </div>
            )}
            {apiKey.revokedAt && (
              <div>
                <dt>Revoked:</dt>
                <dd>{longDate(apiKey.revokedAt)}</dd>
              </div>
            )}
          </dl>
        )}
        <div className="row-start">
          <span>Scopes:</span>
          <ScopeChips scopes={apiKey.scopes} />
        </div>
      </section>

      {inOrg.length > 0 && (
        <section className="settings-block">
          <label className="field">
            Select a project
            <select value={projectId} onChange={(e) => setProjectId(e.target.value)}>
              <option value="">-- Select project --</option>
              {inOrg.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          {!chosen && <p className="muted small">Pick a project to fill in the snippets below with a real project ID.</p>}
        </section>
      )}

      <section className="settings-block wide">
        <Tabs label="Code snippet" tabs={kSnippetTabs} value={tab} onChange={setTab} />
        <CodeBox text={snippet(tab, input)} />
      </section>

      <section className="settings-block wide">
        <h3>Quick Start</h3>
        <p className="muted">Choose how you want to use this key.</p>
        <Tabs label="Quick Start" tabs={kGuideTabs} value={guide} onChange={setGuide} />
        {guide === "agent" ? (
          <>
            <p className="muted small">Paste these instructions into your agent's CLAUDE.md, system prompt, or configuration file. The agent will use the API key to post status updates into the project channel.</p>
            <CodeBox text={agentSetupText(input, chosen ? chosen.name : undefined)} />
          </>
        ) : (
          <>
            <p className="muted small">Send messages from CI pipelines, monitoring tools, or any HTTP client. Messages appear instantly in the project channel for all members.</p>
            <pre className="code-box plain">
              <code>
                {[
                  `Endpoint: POST ${messagesUrl(base, input.projectId)}`,
                  `Header: X-API-Key: ${apiKey.prefix}...`,
                  `Body: {"text": "Deploy finished", "senderName": "CI Bot"}`,
                ].join("\n")}
              </code>
            </pre>
            <p className="muted small">The senderName field controls who the message appears from; it defaults to "API".</p>
          </>
        )}
      </section>

      <section className="settings-block">
        <h3>Projects in this org ({inOrg.length})</h3>
        <ul className="plain-list">
          {inOrg.map((p) => (
            <li key={p.id}>
              {p.name} <code className="muted small">{p.id}</code>
            </li>
          ))}
        </ul>
        {loose.length > 0 && (
          <div className="loose-projects">
            <h3>Projects not in any org ({loose.length})</h3>
            <p className="small">These projects can't be accessed via API key. Move them into this org to use them with your keys.</p>
            <ul className="plain-list">
              {loose.map((p) => (
                <li key={p.id} className="row-start">
                  {p.name} <MoveButton project={p} orgId={orgId} />
                </li>
              ))}
            </ul>
          </div>
        )}
      </section>

      <div className="row-start">
        <button type="button" className="button primary" onClick={onBack}>
          {isNew ? "I've saved this key" : "Back to keys"}
        </button>
        {apiKey.status === "active" && (
          <button type="button" className="button danger" onClick={() => void onRevoke()}>
            Revoke
          </button>
        )}
        {apiKey.status === "revoked" && (
          <button
            type="button"
            className="button danger"
            disabled={deleting}
            onClick={() => {
              setDeleting(true);
              void onDelete().finally(() => setDeleting(false));
            }}
          >
            {deleting ? "Deleting..." : "Delete permanently"}
          </button>
        )}
      </div>
    </div>
  );
}
