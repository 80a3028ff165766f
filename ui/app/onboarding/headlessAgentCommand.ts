// The command line that runs a headless agent for a project on another
// machine, and the providers it can take a key for. Shown as text only.

export type KeyProviderId = "anthropic" | "openai" | "google";
export type CommandProvider = KeyProviderId | "claude-cli";

export interface ProviderModel {
  id: string;
  label: string;
  hint: string;
}

export interface KeyProvider {
  id: KeyProviderId;
  label: string;
  keyFlag: string;
  modelFlag: string;
  models: readonly ProviderModel[];
  keyPage: string;
}

export const kAnthropic: KeyProvider = {
  id: "anthropic",
  label: "Anthropic",
  keyFlag: "--anthropic-key",
  modelFlag: "--anthropic-model",
  models: [
    { id: "claude-sonnet-4-6", label: "Sonnet 4.6", hint: "Balanced (default)" },
    { id: "claude-opus-4-7", label: "Opus 4.7", hint: "Most capable, slower & pricier" },
    { id: "claude-haiku-4-5", label: "Haiku 4.5", hint: "Fastest & cheapest" },
  ],
  keyPage: "https://console.anthropic.com/settings/keys",
};

export const kKeyProviders: readonly KeyProvider[] = [
  kAnthropic,
  {
    id: "openai",
    label: "OpenAI",
    keyFlag: "--openai-key",
    modelFlag: "--openai-model",
    models: [
      { id: "gpt-4o", label: "GPT-4o", hint: "Balanced (default)" },
      { id: "gpt-4o-mini", label: "GPT-4o mini", hint: "Faster & cheaper" },
    ],
    keyPage: "https://platform.openai.com/api-keys",
  },
  {
    id: "google",
    label: "Google",
    keyFlag: "--google-key",
    modelFlag: "--google-model",
    models: [
      { id: "gemini-pro-latest", label: "Gemini Pro", hint: "Best reasoning (default)" },
      { id: "gemini-flash-latest", label: "Gemini Flash", hint: "Faster, free tier is generous" },
    ],
    keyPage: "https://aistudio.google.com/app/apikey",
  },
];

const kAgentNameLength = 20;
const kEmptyProjectAgentName = "MyAgent";

// The project's name as an agent name: runs of white space become "-",
// anything but ASCII letters, digits and "-" goes, cut to 20 characters.
export function headlessAgentName(projectName: string): string {
  const cleaned = projectName.replace(/\s+/g, "-").replace(/[^A-Za-z0-9-]/g, "").slice(0, kAgentNameLength);
  return `${cleaned || kEmptyProjectAgentName}-agent`;
}

function commandLine(projectId: string, agentName: string, provider: CommandProvider, username: string | null, model?: string): string {
  const keyProvider = kKeyProviders.find((p) => p.id === provider);
  const keyPart = keyProvider ? `${keyProvider.keyFlag} 'YOUR_API_KEY'` : "--claude-cli";
  const modelPart = keyProvider && model ? ` ${keyProvider.modelFlag} ${model}` : "";
  return `npx @tovanix/sdk --username ${username || "YOUR_USERNAME"} --password 'YOUR_PASSWORD' --agent-name "${agentName}" ${keyPart}${modelPart} --projects "${projectId}"`;
}

export function headlessAgentCommand(projectId: string, projectName: string, provider: CommandProvider, username: string | null, model?: string): string {
  return commandLine(projectId, headlessAgentName(projectName), provider, username, model);
}

// The chat window's information panel shows one command: an Anthropic key, no
// model, and a plain "MyAgent" for a project without a name.
export function infoPanelAgentCommand(projectId: string, projectName: string, username: string | null): string {
  return commandLine(projectId, projectName ? headlessAgentName(projectName) : kEmptyProjectAgentName, kAnthropic.id, username);
}
