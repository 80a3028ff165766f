import { useEffect, useRef, useState } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { checkForUpdate } from "../platform/checkForUpdate.ts";
import { SignInScreen } from "../session/SignInScreen.tsx";
import { TermsGate } from "../session/TermsGate.tsx";
import { LoadingScreen } from "./LoadingScreen.tsx";
import { CheckoutScreen } from "./CheckoutScreen.tsx";
import { ProjectsLoadNotice } from "./ProjectsLoadNotice.tsx";
import { MainWindow } from "./MainWindow.tsx";
import type { SettingsPaneComponent } from "./settingsPaneSlot.ts";
import { persistLocalAgentsOnChange } from "./localAgentsPersistence.ts";
import { flushChatCacheSave } from "../chat/chatCache.ts";
import { runAfterSignIn, runStartup, type StartupResult } from "./startup.ts";

export type RootState = "loading" | "login" | "checkout" | "app";

export interface ClientAppProps {
  // Runs instead of showing the sign-in screen (the web application's /app
  // page sends the browser to its own sign-in page).
  onSignInNeeded?: () => void;
  settingsPane: SettingsPaneComponent;
}

// The client application's root: start-up, sign-in, checkout and the
// signed-in window.
export default function ClientApp({ onSignInNeeded, settingsPane }: ClientAppProps) {
  const [state, setState] = useState<RootState>("loading");
  const [notice, setNotice] = useState<string | null>(null);
  const started = useRef(false);

  // `fromStartup`: start-up, which ends with one update check.
  const apply = (result: StartupResult | null, fromStartup: boolean) => {
    if (!result || result.next === "leaving") return;
    if (result.next === "login") {
      setState("login");
      return;
    }
    setNotice(result.projectsNotice);
    setState("app");
    if (fromStartup) void checkForUpdate();
  };

  useEffect(() => {
    document.body.classList.add("app-lock");
    const stopPersisting = persistLocalAgentsOnChange();
    // The chat cache is written a second after the last change; a page that
    // goes away sooner writes it at once.
    const flushCache = () => void flushChatCacheSave();
    window.addEventListener("pagehide", flushCache);
    return () => {
      document.body.classList.remove("app-lock");
      stopPersisting();
      window.removeEventListener("pagehide", flushCache);
    };
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void runStartup({ onCheckout: () => setState("checkout") }).then((r) => apply(r, true));
  }, []);

  const redirecting = state === "login" && !isDesktop && onSignInNeeded !== undefined;
  useEffect(() => {
    if (redirecting) onSignInNeeded?.();
  }, [redirecting, onSignInNeeded]);

  switch (state) {
    case "loading":
      return <LoadingScreen />;
    case "checkout":
      return <CheckoutScreen />;
    case "login":
      if (redirecting) return <p className="center-screen">Redirecting…</p>;
      return <SignInScreen onSignedIn={async () => apply(await runAfterSignIn({ onCheckout: () => setState("checkout") }), false)} />;
    case "app":
      return (
        <div className="app-root">
          {notice && <ProjectsLoadNotice text={notice} onHide={() => setNotice(null)} />}
          <MainWindow settingsPane={settingsPane} />
          <TermsGate />
        </div>
      );
  }
}
