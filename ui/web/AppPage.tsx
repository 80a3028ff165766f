import { useCallback, useEffect } from "react";
import { useNavigate } from "react-router";
import ClientApp from "../app/ClientApp.tsx";
import { LoadingScreen } from "../app/LoadingScreen.tsx";
import { useStoredSession } from "./useStoredSession.ts";
import { SettingsPane } from "./settingsPane.ts";

// /app: the client application for a stored session, else the sign-in page.
export default function AppPage() {
  const signedIn = useStoredSession();
  const navigate = useNavigate();
  const toLogin = useCallback(() => navigate("/login", { replace: true }), [navigate]);

  useEffect(() => {
    if (signedIn === false) toLogin();
  }, [signedIn, toLogin]);

  if (signedIn !== true) return <LoadingScreen />;
  return <ClientApp onSignInNeeded={toLogin} settingsPane={SettingsPane} />;
}
