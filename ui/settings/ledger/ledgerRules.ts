// The client ledger's rules: money, month, change against last month,
// report file names, and what the key dialog sends.

export const money = (cents: number): string => `$${(cents / 100).toFixed(2)}`;

// The current month in UTC, "YYYY-MM".
export const currentMonth = (now: Date = new Date()): string => now.toISOString().slice(0, 7);

// "+50% vs last mo" (a rise, orange) or "-20% vs last mo" (a fall, green);
// nothing when last month cost nothing.
export function changeVsLastMonth(thisMonth: number, lastMonth: number): { text: string; rising: boolean } | null {
  if (!(lastMonth > 0)) return null;
  const pct = Math.round(((thisMonth - lastMonth) / lastMonth) * 100);
  return { text: `${pct >= 0 ? "+" : ""}${pct}% vs last mo`, rising: pct > 0 };
}

export const providersText = (providers: readonly string[]): string => (providers.length > 0 ? providers.join(" / ") : "—");

// The name the service gives the file, else "report-{month}.{format}".
export function reportFileName(contentDisposition: string | null, month: string, format: "csv" | "pdf"): string {
  const m = /filename="([^"]+)"/i.exec(contentDisposition ?? "");
  return m?.[1] ?? `report-${month}.${format}`;
}

export const kKeyProviders = ["anthropic", "openai", "google", "custom"] as const;
export type KeyProvider = (typeof kKeyProviders)[number];

export const kKeyFields: Record<KeyProvider, { label: string; hint: string; placeholder: string }> = {
  anthropic: { label: "Anthropic API key", hint: "Used by Claude Code agents on this client's project.", placeholder: "sk-ant-..." },
  openai: { label: "OpenAI API key", hint: "Used by Codex and GPT-based agents.", placeholder: "sk-..." },
  google: { label: "Google AI API key", hint: "Used by Gemini agents.", placeholder: "AIza..." },
  custom: { label: "Custom provider key", hint: "Used by custom HTTP agent templates that reference $CUSTOM_KEY.", placeholder: "..." },
};

// The trimmed, non-empty fields, in provider order; null when there are none.
export function keysToSave(fields: Partial<Record<KeyProvider, string>>): Partial<Record<KeyProvider, string>> | null {
  const out: Partial<Record<KeyProvider, string>> = {};
  for (const p of kKeyProviders) {
    const v = fields[p]?.trim();
    if (v) out[p] = v;
  }
  return Object.keys(out).length > 0 ? out : null;
}
