// The realtime client's token URL: a token for the caller's own channels.
import type { Router } from "../http/router.ts";
import { requireUser } from "../auth.ts";
import type { Services } from "../services.ts";
import { capabilityFor } from "../realtime/tokens.ts";

export function registerRealtimeRoutes(r: Router, svc: Services): void {
  r.post("/api/ably/token", (ctx) => {
    const user = requireUser(svc, ctx);
    const t = svc.tokens.issue(user.id, capabilityFor(user.id, svc.store.projectIdsOf(user.id)));
    // TokenDetails, which the ably client takes as it is from its auth URL.
    return {
      json: {
        token: t.token,
        issued: t.issued,
        expires: t.expires,
        capability: JSON.stringify(t.capability),
        clientId: t.clientId,
      },
    };
  });
}
