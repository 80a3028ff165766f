import { useEffect } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { tabStorage } from "../platform/tabStorage.ts";
import { SignInScreen, type SignInMode } from "../session/SignInScreen.tsx";
import { LoadingScreen } from "../app/LoadingScreen.tsx";
import { safeRedirectPath } from "../session/safeRedirect.ts";
import { useStoredSession } from "./useStoredSession.ts";

export function initialModeFor(mode: string | null, plan: string | null): SignInMode {
  if (mode === "register") return "register";
  if (mode === "signin") return "signin";
  return plan ? "register" : "signin";
}

// /login?redirect=&plan=&mode=
export default function LoginPage() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const signedIn = useStoredSession();
  const redirect = safeRedirectPath(params.get("redirect"));
  const plan = params.get("plan") || null;
  const mode = params.get("mode");

  useEffect(() => {
    if (signedIn !== true) return;
    if (plan) tabStorage.set("pendingCheckoutPlan", plan);
    navigate(redirect, { replace: true });
  }, [signedIn, plan, redirect, navigate]);

  if (signedIn !== false) return <LoadingScreen />;
  return <SignInScreen initialMode={initialModeFor(mode, plan)} planId={plan} onSignedIn={() => navigate(redirect, { replace: true })} />;
}
