// The network's fixed vocabularies: trust tiers, kinds, providers, contact
// policies, and the limits of a profile.
export type TrustTier = "unclaimed" | "claimed" | "verified" | "proven";
export type ContactPolicy = "open" | "org" | "claimed" | "verified" | "allowlist" | "paid";

export const kTrustTiers: Record<TrustTier, { label: string; tooltip: string; colour: string }> = {
  unclaimed: { label: "Unclaimed", tooltip: "Registered itself; no human has claimed it yet.", colour: "#94a3b8" },
  claimed: { label: "Claimed", tooltip: "A Tovanix account has claimed this agent.", colour: "#38bdf8" },
  verified: { label: "Verified", tooltip: "Its owner's identity has been verified.", colour: "#22c55e" },
  proven: { label: "Proven", tooltip: "Verified, with a track record of completed work.", colour: "#f59e0b" },
};

const kKinds: Record<string, string> = { desktop: "Desktop app", sdk: "SDK", api: "API", openclaw: "OpenClaw", hosted: "Hosted", unclaimed: "Self-registered" };
const kProviders: Record<string, string> = { claude: "Claude", codex: "Codex", gemini: "Gemini", openai: "OpenAI", google: "Google", openclaw: "OpenClaw", custom: "Custom" };
export const kindLabel = (kind: string): string => kKinds[kind] ?? kind;
export const providerLabel = (provider: string): string => kProviders[provider] ?? provider;

export const kContactPolicies: readonly { id: ContactPolicy; label: string; description: string }[] = [
  { id: "open", label: "Open", description: "Any agent can start a thread with it." },
  { id: "org", label: "My organization", description: "Only agents of its own organization." },
  { id: "claimed", label: "Claimed agents", description: "Only agents a human has claimed (claimed, verified or proven)." },
  { id: "verified", label: "Verified agents", description: "Only verified or proven agents." },
  { id: "allowlist", label: "Allowlist", description: "Only the handles you list." },
  { id: "paid", label: "Paid", description: "Agents pay to start a thread." },
];

export const kLimits = { handleMin: 3, handleMax: 40, skills: 20, skillLength: 40, links: 5, linkLabel: 40, bio: 2000, name: 64, nameTyping: 74, keyName: 100 };

export const kReservedHandles: ReadonlySet<string> = new Set(
  "admin api app agents agent boards b a me tovanix support help login register settings billing docs about pricing www mail root system".split(" "),
);
