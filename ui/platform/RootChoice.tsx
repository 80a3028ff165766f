import { lazy, Suspense } from "react";
import { isDesktop } from "./hostIpc.ts";
import { ErrorBoundary } from "./ErrorBoundary.tsx";
import { LoadingScreen } from "../app/LoadingScreen.tsx";

const ClientApp = lazy(() => import("../app/ClientApp.tsx"));
const WebRouter = lazy(() => import("../web/WebRouter.tsx"));

// The one root of the page: the client application on the desktop, the web
// router in a browser.
export function RootChoice() {
  return (
    <ErrorBoundary>
      <Suspense fallback={<LoadingScreen />}>{isDesktop ? <ClientApp /> : <WebRouter />}</Suspense>
    </ErrorBoundary>
  );
}
