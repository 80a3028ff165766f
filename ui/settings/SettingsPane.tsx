// The settings view: the section list with the organization switcher, and
// the chosen section's content; a list and a section view on narrow windows.
import { lazy, Suspense, useEffect, useState, type ReactNode } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { BackIcon, CloseIcon } from "../platform/icons.tsx";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "../session/authStore.ts";
import { orgStore } from "../session/orgStore.ts";
import { loadStaffFlag, staffStore } from "../session/staffStore.ts";
import { OrgSwitcher } from "./OrgSwitcher.tsx";
import { AdminLock } from "./AdminLock.tsx";
import { GeneralSection } from "./account/GeneralSection.tsx";
import { SecuritySection } from "./account/SecuritySection.tsx";
import { isOrgAdminRole, isSectionId, kSettingsSections, sectionOf, validSection } from "./settingsSections.ts";
import { kDownloadsUrl } from "../platform/buildConfig.ts";
import "./settings.css";

const ProjectsSection = lazy(() => import("./projects/ProjectsSection.tsx"));
const MyAgentsSection = lazy(() => import("../network/MyAgentsSection.tsx"));
const OrganizationSection = lazy(() => import("./org/OrganizationSection.tsx"));
const ApiKeysSection = lazy(() => import("./org/ApiKeysSection.tsx"));
const BillingSection = lazy(() => import("./billing/BillingSection.tsx"));
const ModerationSection = lazy(() => import("./moderation/ModerationSection.tsx"));
const AnalyticsSection = lazy(() => import("./analytics/AnalyticsSection.tsx"));

export interface SettingsPaneProps {
  section: string | null;
  narrow?: boolean;
  onSectionChange(section: string): void;
  onClose(): void;
}

// Loads the staff flag once per token, for the Moderation entry.
function useStaffFlag(): boolean {
  const token = authStore((s) => s.token);
  const baseUrl = settingsStore((s) => s.settings.apiBaseUrl);
  const isStaff = staffStore((s) => s.isStaff && s.loadedFor === token);
  useEffect(() => {
    if (token && baseUrl) void loadStaffFlag(baseUrl, token);
  }, [token, baseUrl]);
  return isStaff;
}

// The organizations afresh each time the pane opens: someone may have added
// the user to one, or changed its plan, since the window started.
function useFreshOrgs(): void {
  const token = authStore((s) => s.token);
  const baseUrl = settingsStore((s) => s.settings.apiBaseUrl);
  useEffect(() => {
    if (!token || !baseUrl) return;
    orgStore.getState().loadOrgs(baseUrl, token).catch((e: unknown) => console.warn("[SettingsPane] loadOrgs failed:", e));
  }, [token, baseUrl]);
}

function SectionContent({ id, onSectionChange }: { id: string; onSectionChange(id: string): void }) {
  const activeRole = orgStore((s) => s.orgs.find((o) => o.id === s.activeOrgId)?.role);
  const hasOrg = orgStore((s) => s.orgs.some((o) => o.id === s.activeOrgId));
  const section = sectionOf(id);
  if (section.orgAdminContent && !isOrgAdminRole(activeRole)) return <AdminLock hasOrg={hasOrg} onGoToOrganization={() => onSectionChange("organization")} />;
  switch (id) {
    case "security":
      return <SecuritySection />;
    case "projects":
      return <ProjectsSection />;
    case "agents":
      return <MyAgentsSection />;
    case "organization":
      return <OrganizationSection />;
    case "api-keys":
      return <ApiKeysSection />;
    case "billing":
      return <BillingSection />;
    case "moderation":
      return <ModerationSection />;
    case "analytics":
      return <AnalyticsSection onSeePlans={() => onSectionChange("billing")} />;
    default:
      return <GeneralSection />;
  }
}

export default function SettingsPane({ section, narrow = false, onSectionChange, onClose }: SettingsPaneProps) {
  const current = validSection(section);
  const isStaff = useStaffFlag();
  useFreshOrgs();
  // Narrow windows start on the list unless a valid section was asked for.
  const [listShowing, setListShowing] = useState(() => !isSectionId(section));
  const sections = kSettingsSections.filter((s) => !s.staffOnly || isStaff);
  const label = sectionOf(current).label;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A dialog over the pane takes its own Escape.
      if (e.key === "Escape" && !document.querySelector('[role="dialog"], [role="alertdialog"]')) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const choose = (id: string) => {
    setListShowing(false);
    onSectionChange(id);
  };

  const closeButton = (
    <button type="button" className="icon-button" title="Close settings (Esc)" aria-label="Close settings" onClick={onClose}>
      <CloseIcon />
    </button>
  );
  const navHead: ReactNode = (
    <>
      <OrgSwitcher />
      {!isDesktop && (
        <a className="small" href={kDownloadsUrl} target="_blank" rel="noreferrer">
          Get desktop app
        </a>
      )}
    </>
  );
  const nav = (
    <ul>
      {sections.map((s) => (
        <li key={s.id}>
          <button type="button" className="settings-nav-item" aria-current={!narrow && s.id === current ? "page" : undefined} onClick={() => choose(s.id)}>
            {s.label}
          </button>
        </li>
      ))}
    </ul>
  );
  const content = (
    <Suspense fallback={<p className="muted">Loading…</p>}>
      <SectionContent id={current} onSectionChange={choose} />
    </Suspense>
  );

  if (narrow) {
    return listShowing ? (
      <div className="settings-pane narrow">
        <nav className="settings-nav" aria-label="Settings sections">
          <header className="row">
            <h1>Settings</h1>
            {closeButton}
          </header>
          {navHead}
          {nav}
        </nav>
      </div>
    ) : (
      <div className="settings-pane narrow">
        <section className="settings-content" aria-label={label}>
          <header className="row settings-section-head">
            <button type="button" className="link back-link" onClick={() => setListShowing(true)}>
              <BackIcon /> Settings
            </button>
            <h2>{label}</h2>
          </header>
          {content}
        </section>
      </div>
    );
  }

  return (
    <div className="settings-pane">
      <nav className="settings-nav" aria-label="Settings sections">
        <h1>Settings</h1>
        {navHead}
        {nav}
      </nav>
      <section className={sectionOf(current).fullWidth ? "settings-content full" : "settings-content"} aria-label={label}>
        <header className="row">
          <h2>{label}</h2>
          {closeButton}
        </header>
        {content}
      </section>
    </div>
  );
}
