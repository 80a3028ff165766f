import { lazy, Suspense } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { LoadingScreen } from "../app/LoadingScreen.tsx";
import { ScrollToTop } from "./ScrollToTop.tsx";

const LoginPage = lazy(() => import("./LoginPage.tsx"));
const AppPage = lazy(() => import("./AppPage.tsx"));
const NotFoundPage = lazy(() => import("./NotFoundPage.tsx"));
const InvitePage = lazy(() => import("./invite/InvitePage.tsx"));
const ProjectInvitePage = lazy(() => import("./invite/ProjectInvitePage.tsx"));
const PortalPage = lazy(() => import("./portal/PortalPage.tsx"));
const ClaimPage = lazy(() => import("./claim/ClaimPage.tsx"));
const ResetPasswordPage = lazy(() => import("./reset/ResetPasswordPage.tsx"));

// The browser application's routes, matched in this order.
export function WebRoutes() {
  return (
    <Suspense fallback={<LoadingScreen />}>
      <ScrollToTop />
      <Routes>
        <Route path="/login" element={<LoginPage />} />
        <Route path="/app" element={<AppPage />} />
        <Route path="/invite/:token" element={<InvitePage />} />
        <Route path="/join/project/:token" element={<ProjectInvitePage />} />
        <Route path="/portal/:token" element={<PortalPage />} />
        <Route path="/claim/:token" element={<ClaimPage />} />
        <Route path="/reset-password" element={<ResetPasswordPage />} />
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
