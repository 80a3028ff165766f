// The endpoints behind the pages reached by link: client portals, claims of
// self-registered agents, and password resets.
import type { Router } from "../http/router.ts";
import type { Services } from "../services.ts";
import { registerPortalRoutes } from "./portal.ts";
import { registerClaimRoutes } from "./claims.ts";
import { registerPasswordResetRoutes } from "./passwordReset.ts";

export interface LinkRouteOptions {
  // The web application's origin, for the links handed out (claim, reset).
  webOrigin: string;
  portalSessionTtlMs?: number;
}

export function registerLinkRoutes(r: Router, svc: Services, opts: LinkRouteOptions): void {
  registerPortalRoutes(r, svc, opts.portalSessionTtlMs);
  registerClaimRoutes(r, svc, opts.webOrigin);
  registerPasswordResetRoutes(r, svc, opts.webOrigin);
}
