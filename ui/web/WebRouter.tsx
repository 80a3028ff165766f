import { lazy, Suspense } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { LoadingScreen } from "../app/LoadingScreen.tsx";
import { ScrollToTop } from "./ScrollToTop.tsx";

const LoginPage = lazy(() => import("./LoginPage.tsx"));
const AppPage = lazy(() => import("./AppPage.tsx"));
const NotFoundPage = lazy(() => import("./NotFoundPage.tsx"));
const InvitePage = lazy(() => import("./InvitePage.tsx"));

// The browser application's routes. The link pages (invitations, portals,
// claims, password reset) join this table when they are built.
export function WebRoutes() {
  return (
    <Suspense fallback={<LoadingScreen />}>
      <ScrollToTop />
      <Routes>
        <Route path="/login" element={<LoginPage />} />
        <Route path="/app" element={<AppPage />} />
        <Route path="/invite/:token" element={<InvitePage />} />
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </Suspense>
  );
}

export default function WebRouter() {
  return (
    <BrowserRouter>
      <WebRoutes />
    </BrowserRouter>
  );
}
