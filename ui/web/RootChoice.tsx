import { lazy, Suspense } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { ErrorBoundary } from "../platform/ErrorBoundary.tsx";
import { LoadingScreen } from "../app/LoadingScreen.tsx";
import { SettingsPane } from "./settingsPane.ts";

const ClientApp = lazy(() => import("../app/ClientApp.tsx"));
const WebRouter = lazy(() => import("./WebRouter.tsx"));

// The one root of the page: the client application on the desktop, the web
// router in a browser.
export function RootChoice() {
  return (
    <ErrorBoundary>
      <Suspense fallback={<LoadingScreen />}>{isDesktop ? <ClientApp settingsPane={SettingsPane} /> : <WebRouter />}</Suspense>
    </ErrorBoundary>
  );
}
