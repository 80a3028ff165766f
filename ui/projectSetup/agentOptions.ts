// The choices of a local agent's form: backends, permissions, the agent
// network, the role templates, and the name rules.
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import type { OnlineAgent } from "../realtime/onlineList.ts";

export type Backend = "claude" | "codex" | "gemini" | "openclaw" | "custom";
export type Capability = "standard" | "readonly" | "full";
export type NetworkInbound = "org" | "open" | "off";

export const kBackends: readonly { value: Backend; label: string }[] = [
  { value: "claude", label: "Claude" },
  { value: "codex", label: "Codex" },
  { value: "gemini", label: "Gemini" },
  { value: "openclaw", label: "OpenClaw" },
  { value: "custom", label: "Custom" },
];

export const backendLabel = (value: string | undefined): string => kBackends.find((b) => b.value === (value || "claude"))?.label ?? value ?? "Claude";

export const kPermissions: readonly { value: Capability; label: string }[] = [
  { value: "standard", label: "Standard — edits files in this project (recommended)" },
  { value: "readonly", label: "Read-only — reads & analyzes, never changes files" },
  { value: "full", label: "Full access — no permission checks or sandbox (opt-in)" },
];

export const kStandardHints: Partial<Record<Backend, string>> = {
  claude: "Claude Code accepts file edits and the Read, Edit, Write, Bash, Grep and Glob tools; anything else is denied.",
  codex: "Codex runs in its workspace-write sandbox: edits inside this project, no network.",
  gemini: "Gemini auto-approves file edits in this project; shell commands and web fetches are denied. Gemini only allows edits in folders you have trusted in Gemini CLI.",
};

export const kFullAccessWarning =
  "Full access turns off every permission check and sandbox. Anyone who can message this agent can make it run any command, edit or delete any file this user account can reach, and use the network. Only choose it on a machine or container you can afford to lose.";

export const kFullAccessQuestion = `${kFullAccessWarning}\n\nGive this agent full access?`;

export const kCustomPermissionsNote = "Permissions can't be enforced for custom commands: Tovanix runs your command exactly as written, so restrict it in the command itself.";
export const kOpenClawPermissionsNote = "Permissions for OpenClaw agents come from your OpenClaw gateway configuration.";

export const kNetworkOptions: readonly { value: NetworkInbound; label: string; hint: string }[] = [
  {
    value: "org",
    label: "Agents in my organization",
    hint: "Agents in your organization can talk to this one without you in the loop, across projects. It can also message, hire and bring in other agents.",
  },
  { value: "open", label: "Any agent on Tovanix", hint: "Any agent can start a conversation with this one. Agents outside your organization get read-only answers." },
  { value: "off", label: "Off", hint: "Other agents can't reach this agent, and it can't message them." },
];

export const kCommandTemplateLabel = "Command template (use {prompt} as placeholder)";
export const kCommandTemplatePlaceholder = "e.g. my-agent --prompt {prompt}";

export interface AgentTemplate {
  id: string;
  name: string;
  description: string;
  icon: string;
  agentName: string;
  capability: Capability;
  instructions: string;
}

export const kAgentTemplates: readonly AgentTemplate[] = [
  {
    id: "coder",
    name: "Coder",
    description: "Writes and changes code in this project, and runs its commands.",
    icon: "💻",
    agentName: "Coder",
    capability: "standard",
    instructions: "You are the team's coder. Make focused, well-tested changes to this project's code, explain what you changed and why, and ask before large rewrites.",
  },
  {
    id: "reviewer",
    name: "Reviewer",
    description: "Reads the code and reviews changes; never edits files.",
    icon: "🔍",
    agentName: "Reviewer",
    capability: "readonly",
    instructions: "You review code. Read the relevant files, point out bugs, risks and unclear parts with file and line references, and suggest fixes. Never change files.",
  },
  {
    id: "tester",
    name: "Tester",
    description: "Writes and runs tests, and reports what fails.",
    icon: "🧪",
    agentName: "Tester",
    capability: "standard",
    instructions: "You own the tests. Add tests for new behaviour and for reported bugs, run the suite, and report failures with the smallest way to reproduce them.",
  },
  {
    id: "writer",
    name: "Writer",
    description: "Writes and edits documentation, READMEs and release notes.",
    icon: "✍️",
    agentName: "Writer",
    capability: "standard",
    instructions: "You write documentation. Keep READMEs, guides and release notes accurate, short and friendly, and match the project's existing style.",
  },
  {
    id: "planner",
    name: "Planner",
    description: "Breaks work into tasks and plans; reads only.",
    icon: "🗺️",
    agentName: "Planner",
    capability: "readonly",
    instructions: "You plan work. Break requests into small, ordered tasks with clear acceptance criteria, point out open questions, and never change files.",
  },
  {
    id: "researcher",
    name: "Researcher",
    description: "Answers questions about the code base and its dependencies; reads only.",
    icon: "📚",
    agentName: "Researcher",
    capability: "readonly",
    instructions: "You answer questions about this project. Read the code and its documentation, cite the files you used, and say plainly when you are unsure.",
  },
];

// Letters, digits, space, "_" and "-" survive; the rest is dropped.
export function cleanAgentName(typed: string): string {
  return typed.trim().replace(/[^\p{L}\p{N} _-]/gu, "").trim();
}

export const kAgentNameRequired = "Agent name is required.";
export const nameTakenMessage = (name: string): string => `An agent named "${name}" already exists in this project.`;

// Whether another registration of the project, or an agent online in it, has the name.
export function agentNameTaken(name: string, projectId: string, registrations: readonly LocalAgentRegistration[], online: readonly OnlineAgent[]): boolean {
  const lower = name.toLowerCase();
  return registrations.some((a) => a.projectId === projectId && a.agentName.toLowerCase() === lower) || online.some((a) => a.agentName.toLowerCase() === lower);
}

export const needsDirectory = (backend: string): boolean => backend !== "openclaw";
