// Password reset by e-mail: the request writes the message the service would
// send into the outbox; its token works once, within the hour, and using it
// ends every session of the account.
import { randomBytes } from "node:crypto";
import type { Router } from "../http/router.ts";
import { ApiError, badRequest } from "../http/errors.ts";
import { reqString } from "../http/validate.ts";
import { hashPassword } from "../auth.ts";
import type { Services } from "../services.ts";
import { kMinPasswordLength } from "../accounts.ts";

export const kResetTokenTtlMs = 60 * 60 * 1000;

export function registerPasswordResetRoutes(r: Router, svc: Services, webOrigin: string): void {
  const { store } = svc;
  const links = () => store.state.links;

  r.post("/api/auth/forgot-password", async (ctx) => {
    const body = await ctx.json();
    const email = reqString(body, "email", { max: 254 }).toLowerCase();
    const user = store.state.users.find((u) => u.email !== null && u.email.toLowerCase() === email);
    if (user) {
      const token = randomBytes(24).toString("base64url");
      links().passwordResets.push({ token, userId: user.id, expiresAt: new Date(svc.now() + kResetTokenTtlMs).toISOString(), usedAt: null });
      const link = `${webOrigin}/reset-password?token=${token}`;
      links().outbox.push({
        to: user.email ?? email,
        subject: "Reset your Tovanix password",
        text: `Hello ${user.username},\n\nOpen this link to choose a new password (it expires in 1 hour):\n${link}\n\nIf you did not ask for this, ignore this e-mail.`,
        link,
        createdAt: store.iso(),
      });
      store.changed();
    }
    // The same answer whether or not the address is known.
    return { json: { ok: true } };
  });

  r.post(
    "/api/auth/reset-password",
    async (ctx) => {
      const body = await ctx.json();
      const token = reqString(body, "token");
      const newPassword = reqString(body, "newPassword", { trim: false });
      const reset = links().passwordResets.find((x) => x.token === token);
      const user = reset ? store.user(reset.userId) : undefined;
      if (!reset || !user || reset.usedAt !== null || Date.parse(reset.expiresAt) <= svc.now()) {
        throw new ApiError(400, "INVALID_TOKEN", "This reset link is invalid or has expired. Please request a new one.");
      }
      if (newPassword.length < kMinPasswordLength) throw badRequest(`Password must be at least ${kMinPasswordLength} characters`, { field: "newPassword" });
      reset.usedAt = store.iso();
      user.passwordHash = hashPassword(newPassword);
      // Whoever held a session may be the reason for the reset.
      store.state.sessions = store.state.sessions.filter((s) => s.userId !== user.id);
      svc.tokens.revokeClient(user.id);
      store.changed();
      return { json: { ok: true } };
    },
    "short",
  );

  // Test control: the e-mails sent to an address, oldest first.
  r.get("/__devserver/outbox", (ctx) => {
    const to = (ctx.query.get("to") ?? "").toLowerCase();
    return { json: { data: links().outbox.filter((m) => to === "" || m.to.toLowerCase() === to) } };
  });
}
