// Accounts and sessions: sign-in, registration, GitHub with a test code, the
// account record, terms, sign-out everywhere and export.
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, conflict, tooManyRequests, unauthorized } from "../http/errors.ts";
import { oneOf, optString, reqString } from "../http/validate.ts";
import { checkPassword, requireUser } from "../auth.ts";
import { createUser, kEmailPattern, kMinPasswordLength, kTermsVersion, openSession } from "../accounts.ts";
import type { Services } from "../services.ts";
import type { Store, User } from "../store.ts";

// A GitHub sign-in code that the devserver accepts: "gh-test-{github login}".
const kGithubTestCode = /^gh-test-([A-Za-z0-9_-]{1,39})$/;
const kUsername = /^[A-Za-z0-9_-]{3,32}$/;
const kMaxExportsPerDay = 3;

function githubUser(store: Store, login: string): User {
  return store.userByName(login) ?? createUser(store, login, null, null, null);
}

export function registerAuthRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.post("/api/auth/token", async (ctx) => {
    const body = await ctx.json();
    const username = reqString(body, "username");
    const password = reqString(body, "password", { trim: false });
    const user = store.userByName(username);
    if (!user || !user.passwordHash || !checkPassword(password, user.passwordHash)) {
      throw unauthorized("Invalid username or password");
    }
    return { json: openSession(store, user) };
  });

  r.post("/api/auth/register", async (ctx) => {
    const body = await ctx.json();
    const username = reqString(body, "username");
    const password = reqString(body, "password", { trim: false });
    const email = optString(body, "email", { max: 254 })?.trim() || null;
    if (!kUsername.test(username)) {
      throw badRequest("Username must be 3 to 32 letters, digits, '_' or '-'", { field: "username" });
    }
    if (password.length < kMinPasswordLength) throw badRequest(`Password must be at least ${kMinPasswordLength} characters`, { field: "password" });
    if (email !== null && !kEmailPattern.test(email)) throw badRequest("Email address is not valid", { field: "email" });
    if (body.acceptTerms !== true) throw badRequest("You must accept the terms", { field: "acceptTerms" });
    const termsVersion = reqString(body, "termsVersion");
    if (store.userByName(username)) throw conflict("Username is already taken");
    const user = createUser(store, username, password, email, termsVersion);
    return { status: 201, json: { ok: true, userId: user.id } };
  });

  r.get("/api/auth/github/start", (ctx) => {
    if (!ctx.query.get("terms")) throw badRequest("terms is required", { field: "terms" });
    const login = "octocat";
    if (ctx.query.get("client") === "web") {
      const target = ctx.query.get("redirect") || "/";
      return { redirect: `${target}#gh_code=gh-test-${login}` };
    }
    const { token } = openSession(store, githubUser(store, login));
    return {
      contentType: "text/html; charset=utf-8",
      text: `<!doctype html><title>Tovanix devserver: GitHub sign-in</title><p>Signed in as ${login}. Paste this token into the app:</p><pre id="token">${token}</pre>`,
    };
  });

  r.post("/api/auth/github/exchange", async (ctx) => {
    const body = await ctx.json();
    const code = reqString(body, "code");
    const m = kGithubTestCode.exec(code);
    if (!m) throw new ApiError(400, "INVALID_CODE", "GitHub sign-in code is invalid or expired");
    return { json: openSession(store, githubUser(store, m[1])) };
  });

  r.get("/api/auth/me", (ctx) => {
    const user = requireUser(svc, ctx);
    return {
      json: {
        userId: user.id,
        username: user.username,
        email: user.email,
        isStaff: user.isStaff,
        terms: { accepted: user.termsVersion === kTermsVersion, version: user.termsVersion, currentVersion: kTermsVersion },
      },
    };
  });

  r.post("/api/me/accept-terms", async (ctx) => {
    const user = requireUser(svc, ctx);
    const body = await ctx.json();
    if (body.acceptTerms !== true) throw badRequest("acceptTerms must be true", { field: "acceptTerms" });
    user.termsVersion = oneOf(reqString(body, "termsVersion"), [kTermsVersion], "termsVersion") ?? null;
    store.changed();
    return { json: { ok: true } };
  });

  r.delete("/api/auth/sessions", (ctx) => {
    const user = requireUser(svc, ctx);
    store.state.sessions = store.state.sessions.filter((s) => s.userId !== user.id);
    svc.tokens.revokeClient(user.id);
    store.changed();
    return { json: { ok: true } };
  });

  r.get("/api/me/export", (ctx) => {
    const user = requireUser(svc, ctx);
    const dayAgo = svc.now() - 24 * 3600 * 1000;
    const recent = store.state.exports.filter((e) => e.userId === user.id && Date.parse(e.at) > dayAgo);
    if (recent.length >= kMaxExportsPerDay) throw tooManyRequests("Export limit reached for today");
    store.state.exports.push({ userId: user.id, at: store.iso() });
    store.changed();
    const { passwordHash: _omit, ...account } = user;
    const data = {
      exportedAt: store.iso(),
      account,
      projects: store.state.projects.filter((p) => p.members.some((m) => m.userId === user.id)).map((p) => ({ id: p.id, name: p.name })),
      messages: store.state.messages.filter((m) => m.senderType === "user" && m.senderId === user.id),
      agents: store.state.agents.filter((a) => a.ownerId === user.id),
    };
    return {
      bytes: Buffer.from(JSON.stringify(data, null, 2)),
      contentType: "application/json",
      headers: { "Content-Disposition": `attachment; filename="tovanix-export-${user.username}.json"` },
    };
  });
}
