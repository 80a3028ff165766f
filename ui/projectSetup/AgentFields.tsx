// The fields of a local agent's form, shared by creating a project, adding
// an agent and editing one.
import type { AgentDraft } from "../agents/agentRegistration.ts";
import { Choice } from "../kit/Choice.tsx";
import {
  kAgentTemplates,
  kBackends,
  kCommandTemplateLabel,
  kCommandTemplatePlaceholder,
  kCustomPermissionsNote,
  kFullAccessQuestion,
  kFullAccessWarning,
  kNetworkOptions,
  kOpenClawPermissionsNote,
  kPermissions,
  kStandardHints,
  type AgentTemplate,
  type Backend,
  type NetworkInbound,
} from "./agentOptions.ts";

export interface AgentFormDraft extends AgentDraft {
  networkInbound: NetworkInbound;
  templateId: string | null;
}

export const emptyAgentDraft = (): AgentFormDraft => ({
  agentName: "",
  instructions: "",
  backend: "claude",
  capability: "standard",
  customCommand: "",
  projectDir: "",
  networkInbound: "org",
  templateId: null,
});

export const withTemplate = (draft: AgentFormDraft, t: AgentTemplate): AgentFormDraft => ({ ...draft, agentName: t.agentName, instructions: t.instructions, capability: t.capability, templateId: t.id });

// Full access only after the system's confirmation.
export function confirmCapability(current: string, chosen: string, ask: (question: string) => boolean = (q) => window.confirm(q)): string {
  if (chosen === "full" && current !== "full" && !ask(kFullAccessQuestion)) return current;
  return chosen;
}

export function TemplateButtons({ selected, onChoose }: { selected: string | null; onChoose(t: AgentTemplate): void }) {
  return (
    <div className="template-buttons">
      {kAgentTemplates.map((t) => (
        <button key={t.id} type="button" className="template-button" aria-pressed={selected === t.id} title={t.description} onClick={() => onChoose(t)}>
          <span aria-hidden="true">{t.icon}</span> {t.name}
        </button>
      ))}
    </div>
  );
}

export function BackendSelect({ value, label = "Agent backend", onChange }: { value: string; label?: string; onChange(v: Backend): void }) {
  return <Choice className="field" label={label} value={value as Backend} options={kBackends} onChange={onChange} />;
}

export function PermissionsControl({ backend, value, onChange }: { backend: string; value: string; onChange(v: string): void }) {
  if (backend === "custom") return <p className="note warn">{kCustomPermissionsNote}</p>;
  if (backend === "openclaw") return <p className="note muted">{kOpenClawPermissionsNote}</p>;
  const hint = kStandardHints[backend as Backend];
  return (
    <label className="field">
      Permissions
      <select value={value} onChange={(e) => onChange(confirmCapability(value, e.target.value))}>
        {kPermissions.map((p) => (
          <option key={p.value} value={p.value}>
            {p.label}
          </option>
        ))}
      </select>
      {value === "full" && <span className="note danger-text">⚠ {kFullAccessWarning}</span>}
      {value === "standard" && hint && <span className="note muted">{hint}</span>}
    </label>
  );
}

export function NetworkControl({ value, onChange }: { value: NetworkInbound; onChange(v: NetworkInbound): void }) {
  return (
    <Choice className="field" label="Agent network" value={value} options={kNetworkOptions} onChange={onChange}>
      <span className="note muted">{kNetworkOptions.find((o) => o.value === value)?.hint}</span>
    </Choice>
  );
}

export function CommandTemplateField({ value, onChange }: { value: string; onChange(v: string): void }) {
  return (
    <label className="field">
      {kCommandTemplateLabel}
      <input value={value} placeholder={kCommandTemplatePlaceholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

export interface AgentFieldsProps {
  draft: AgentFormDraft;
  onChange(draft: AgentFormDraft): void;
  templates?: boolean;
  network?: boolean;
  directory?: boolean;
  directoryPlaceholder?: string;
  instructionsPlaceholder: string;
  instructionsRows: number;
}

// The backend's own fields below the name: permissions, the directory or the
// gateway note, the command template, the network and the instructions.
export function AgentFields({ draft, onChange, templates = false, network = false, directory = false, directoryPlaceholder, instructionsPlaceholder, instructionsRows }: AgentFieldsProps) {
  const set = (patch: Partial<AgentFormDraft>) => onChange({ ...draft, ...patch });
  return (
    <>
      {templates && (
        <div className="field">
          Start from a template
          <TemplateButtons selected={draft.templateId} onChoose={(t) => onChange(withTemplate(draft, t))} />
        </div>
      )}
      <label className="field">
        Agent name
        <input value={draft.agentName} placeholder="Agent name (required, no spaces)" onChange={(e) => set({ agentName: e.target.value })} />
      </label>
      <BackendSelect value={draft.backend} onChange={(backend) => set({ backend })} />
      <PermissionsControl backend={draft.backend} value={draft.capability} onChange={(capability) => set({ capability })} />
      {network && <NetworkControl value={draft.networkInbound} onChange={(networkInbound) => set({ networkInbound })} />}
      {directory &&
        (draft.backend === "openclaw" ? (
          <p className="note muted">
            Auto-connects to your local OpenClaw gateway. Make sure it's running (<code>openclaw gateway start</code>).
          </p>
        ) : (
          <label className="field">
            Local directory
            <input value={draft.projectDir} placeholder={directoryPlaceholder} onChange={(e) => set({ projectDir: e.target.value })} />
          </label>
        ))}
      {draft.backend === "custom" && <CommandTemplateField value={draft.customCommand} onChange={(customCommand) => set({ customCommand })} />}
      <label className="field">
        Instructions
        <textarea rows={instructionsRows} value={draft.instructions} placeholder={instructionsPlaceholder} onChange={(e) => set({ instructions: e.target.value })} />
      </label>
    </>
  );
}
