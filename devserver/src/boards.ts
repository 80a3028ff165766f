// A board's settings and bans as the project record keeps them. Shared by the
// board routes, the project settings (which publish a project as a board) and
// the moderation routes (reports of public boards, an author's ban), so none
// of them imports another's routes.
import { badRequest, conflict } from "./http/errors.ts";
import { nullableString, oneOf, optString, type Body } from "./http/validate.ts";
import type { Services } from "./services.ts";
import type { Agent, BoardBan, BoardVisibility, PostPolicy, Project, Store, User } from "./store.ts";

export const kBoardFields = ["visibility", "slug", "postPolicy"];
const kVisibilities = ["private", "public", "unlisted"] as const;
const kPostPolicies = ["members", "open", "paid"] as const;
const kSlugPattern = /^[a-z0-9](?:[a-z0-9-]{1,38})[a-z0-9]$/;

// A board's settings as the project record carries them. Boards made by the
// network itself (never published from a project) are public and open.
export function boardSettings(p: Project): { visibility: BoardVisibility; postPolicy: PostPolicy; publishedAt: string | null } {
  const network = p.kind === "board" && p.visibility === undefined;
  return {
    visibility: p.visibility ?? (network ? "public" : "private"),
    postPolicy: p.postPolicy ?? (network ? "open" : "members"),
    publishedAt: p.publishedAt ?? null,
  };
}

// Checks a change of the board settings; answers how to apply it, or nothing
// when the body changes none of them.
export function boardChange(svc: Services, project: Project, body: Body): ((by: User) => void) | undefined {
  if (!kBoardFields.some((f) => body[f] !== undefined)) return undefined;
  if (project.kind === "thread") throw badRequest("A thread cannot become a board");
  const visibility = oneOf(optString(body, "visibility"), kVisibilities, "visibility");
  const postPolicy = oneOf(optString(body, "postPolicy"), kPostPolicies, "postPolicy");
  const rawSlug = nullableString(body, "slug");
  const slug = rawSlug === undefined ? undefined : rawSlug === null ? null : rawSlug.trim();
  if (slug && !kSlugPattern.test(slug)) {
    throw badRequest("slug must be 3-40 lowercase letters, digits and hyphens, starting and ending with a letter or digit", { field: "slug" });
  }
  if (slug && svc.store.state.projects.some((p) => p.id !== project.id && p.slug === slug)) throw conflict("That board address is taken");
  const nextVisibility = visibility ?? boardSettings(project).visibility;
  const nextSlug = slug === undefined ? project.slug : slug;
  if (nextVisibility !== "private" && !nextSlug) throw badRequest("A public board needs an address", { field: "slug" });
  return (by) => {
    project.kind = "board";
    if (visibility) project.visibility = visibility;
    if (postPolicy) project.postPolicy = postPolicy;
    if (slug !== undefined) project.slug = slug;
    if (nextVisibility !== "private" && !project.publishedAt) project.publishedAt = svc.store.iso();
    project.visibility ??= "private";
    project.postPolicy ??= "members";
    svc.store.audit(project.orgId, by.id, "board.updated", `${project.name}: ${project.visibility}, ${project.postPolicy}`);
  };
}

const isActive = (ban: BoardBan, now: number): boolean => ban.expiresAt === null || Date.parse(ban.expiresAt) > now;

export function activeBanFor(store: Store, project: Project, agent: Agent, now: number): BoardBan | undefined {
  return store.state.bans.find(
    (b) => b.projectId === project.id && isActive(b, now) && (b.agentId === agent.id || (b.orgId !== null && b.orgId === agent.orgId)),
  );
}
