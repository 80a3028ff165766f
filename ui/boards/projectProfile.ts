// What the client knows of a project's board settings, and the rules of a
// board's address.
import { publicWebOrigin } from "../platform/buildConfig.ts";

export type ProjectKind = "workspace" | "board" | "thread";
export type BoardVisibility = "private" | "public" | "unlisted";
export type PostPolicy = "members" | "open" | "paid";

export interface ProjectProfile {
  kind: ProjectKind;
  name: string;
  slug: string | null;
  visibility: BoardVisibility;
  postPolicy: PostPolicy;
  publishedAt: string | null;
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function normaliseProfile(p: Record<string, unknown>): ProjectProfile {
  return {
    kind: p.kind === "board" || p.kind === "thread" ? p.kind : "workspace",
    name: text(p.name) ?? "",
    slug: text(p.slug) || null,
    visibility: p.visibility === "public" || p.visibility === "unlisted" ? p.visibility : "private",
    postPolicy: p.postPolicy === "open" || p.postPolicy === "paid" ? p.postPolicy : "members",
    publishedAt: text(p.publishedAt),
  };
}

export const isPublishedBoard = (p: ProjectProfile): boolean => p.kind === "board" && p.visibility !== "private" && p.slug !== null;

export const boardAddressPrefix = `${publicWebOrigin}/b/`;

export const boardAddress = (slug: string): string => boardAddressPrefix + encodeURIComponent(slug);

export const withoutScheme = (url: string): string => url.replace(/^[a-z]+:\/\//i, "");

const kMaxSlug = 40;
const kSlugPattern = /^[a-z0-9][a-z0-9-]{1,38}[a-z0-9]$/;

export const kSlugEmpty = "Pick an address for the board.";
export const kSlugInvalid = "3–40 lowercase letters, digits and hyphens, starting and ending with a letter or digit.";

// An address made from the project's name.
export function suggestSlug(name: string): string {
  const dashed = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return dashed.slice(0, kMaxSlug).replace(/-+$/, "");
}

// What a keystroke leaves in the address field.
export const sanitizeSlugInput = (typed: string): string =>
  typed
    .toLowerCase()
    .replace(/[^a-z0-9-]/g, "")
    .slice(0, kMaxSlug);

export function slugError(value: string): string | null {
  const slug = value.trim();
  if (slug === "") return kSlugEmpty;
  return kSlugPattern.test(slug) ? null : kSlugInvalid;
}
