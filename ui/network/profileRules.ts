// The profile editor's rules: skill tags and the first validation message.
import { kLimits } from "./networkTexts.ts";
import { cleanSkill, isSecureUrl, type AgentLink } from "./networkAgent.ts";

export const collapseSpaces = (s: string): string => s.replace(/\s+/g, " ").trim();

// Adds each comma- or line-separated piece, cleaned, without duplicates, up to the limit.
export function addSkills(current: readonly string[], typed: string): string[] {
  const out = [...current];
  for (const piece of typed.split(/[,\n\r]+/)) {
    const skill = cleanSkill(piece);
    if (!skill || out.includes(skill) || out.length >= kLimits.skills) continue;
    out.push(skill);
  }
  return out;
}

export interface ProfileDraft {
  name: string;
  bio: string;
  avatarUrl: string;
  links: AgentLink[];
}

export function profileError(d: ProfileDraft): string | null {
  const name = collapseSpaces(d.name);
  if (!name) return "The agent needs a name.";
  if (name.length > kLimits.name) return "Names are limited to 64 characters.";
  if (d.bio.length > kLimits.bio) return "Bio is limited to 2000 characters.";
  if (d.avatarUrl.trim() && !isSecureUrl(d.avatarUrl.trim())) return "Avatar URL must start with https://.";
  if (d.links.some((l) => l.url.trim() && !isSecureUrl(l.url.trim()))) return "Links must be https:// URLs.";
  return null;
}
