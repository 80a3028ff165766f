// The main window: the sidebar and the main area, switched by the address
// between the main view and the settings view, in one column on narrow windows.
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "../session/authStore.ts";
import { orgStore } from "../session/orgStore.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { LoadingScreen } from "./LoadingScreen.tsx";
import { Sidebar } from "./Sidebar.tsx";
import { ProjectPlaceholder } from "./ProjectPlaceholder.tsx";
import { Onboarding } from "./onboarding/Onboarding.tsx";
import { ChatWindow } from "./chatWindow/ChatWindow.tsx";
import { useNarrowWindow } from "./useNarrowWindow.ts";
import { useRealtimeManager } from "./useRealtimeManager.ts";
import { useInboxResponders } from "./useInboxResponders.ts";
import { startDesktopNotifications } from "./desktopNotifications.ts";
import { isDesktop } from "../platform/hostIpc.ts";
import { useSendAgainOnReconnect } from "./useSendAgainOnReconnect.ts";
import { useCatchUpOnReturn } from "./useCatchUpOnReturn.ts";
import { chatAddress, readPlace, settingsAddress, type ShellView } from "./shellPlace.ts";
import type { SettingsPaneComponent } from "./settingsPaneSlot.ts";

const CreateProjectDialog = lazy(() => import("./CreateProjectDialog.tsx"));
const ConnectAgentDialog = lazy(() => import("./onboarding/ConnectAgentDialog.tsx"));

const kMyAgentsSection = "agents";

const currentPlace = () => readPlace(window.location.hash, window.location.search);

function pushAddress(address: string): void {
  const now = window.location.hash || window.location.pathname;
  if (now !== address) window.history.pushState(null, "", address);
}

export function MainWindow({ settingsPane: SettingsPane }: { settingsPane: SettingsPaneComponent }) {
  const narrow = useNarrowWindow();
  const [view, setView] = useState<ShellView>(() => currentPlace().view);
  const [section, setSection] = useState<string | null>(() => currentPlace().section);
  const [selectedId, setSelectedId] = useState<string | null>(() => currentPlace().projectId);
  const [sidebarShowing, setSidebarShowing] = useState(() => currentPlace().projectId === null);
  // Raised on every pick from the sidebar, so that the chat window returns to its chat tab.
  const [selectCount, setSelectCount] = useState(0);
  const [createOpen, setCreateOpen] = useState(false);
  const [connectFor, setConnectFor] = useState<{ id: string; name: string } | null>(null);
  const [inviteFor, setInviteFor] = useState<string | null>(null);
  const hasProjects = contactsStore((s) => s.contacts.size > 0);
  // A welcome flow stays up until it hands over its project, even once the list has one.
  const [onboarding, setOnboarding] = useState(false);
  const selectedKnown = contactsStore((s) => selectedId !== null && s.contacts.has(selectedId));

  useRealtimeManager();
  useSendAgainOnReconnect();
  useCatchUpOnReturn();
  useInboxResponders();

  useEffect(() => {
    if (!isDesktop) return;
    return startDesktopNotifications((projectId) => {
      window.location.hash = `chat/${projectId}`;
    });
  }, []);

  useEffect(() => {
    const { token } = authStore.getState();
    const baseUrl = settingsStore.getState().settings.apiBaseUrl;
    if (token && baseUrl) orgStore.getState().loadOrgs(baseUrl, token).catch((e: unknown) => console.error("[AppShell] loadOrgs failed:", e));
  }, []);

  // Back, forward, or another screen setting the address; an address set
  // between the first drawing and this listener is followed too.
  useEffect(() => {
    const onAddressChange = () => {
      const place = currentPlace();
      setView(place.view);
      setSection(place.section);
      if (place.projectId) {
        setSelectedId(place.projectId);
        setSidebarShowing(false);
      }
    };
    window.addEventListener("hashchange", onAddressChange);
    window.addEventListener("popstate", onAddressChange);
    onAddressChange();
    return () => {
      window.removeEventListener("hashchange", onAddressChange);
      window.removeEventListener("popstate", onAddressChange);
    };
  }, []);

  const openSettings = useCallback((to: string | null) => {
    setView("settings");
    setSection(to);
    pushAddress(settingsAddress(to));
  }, []);

  const goMain = useCallback((projectId: string | null) => {
    setView("main");
    pushAddress(projectId ? chatAddress(projectId) : window.location.pathname);
  }, []);

  const select = useCallback(
    (projectId: string) => {
      setSelectedId(projectId);
      setSelectCount((n) => n + 1);
      setSidebarShowing(false);
      goMain(projectId);
    },
    [goMain],
  );

  const changeSection = useCallback((to: string) => {
    setSection(to);
    window.history.replaceState(null, "", settingsAddress(to));
  }, []);

  const closeSettings = useCallback(() => goMain(selectedId), [goMain, selectedId]);
  const openMyAgents = useCallback(() => openSettings(kMyAgentsSection), [openSettings]);
  const openCreate = useCallback(() => setCreateOpen(true), []);
  const created = useCallback(
    (projectId: string, name: string | null) => {
      setOnboarding(false);
      select(projectId);
      if (name) setConnectFor({ id: projectId, name });
    },
    [select],
  );

  const connect = useCallback((id: string, name: string) => setConnectFor({ id, name }), []);

  const dialogs = (createOpen || connectFor) && (
    <Suspense fallback={null}>
      {createOpen && <CreateProjectDialog open={createOpen} onOpenChange={setCreateOpen} onCreated={created} />}
      {connectFor && (
        <ConnectAgentDialog
          projectId={connectFor.id}
          projectName={connectFor.name}
          open
          onOpenChange={(open) => !open && setConnectFor(null)}
          onInvite={() => {
            select(connectFor.id);
            setInviteFor(connectFor.id);
          }}
        />
      )}
    </Suspense>
  );

  if (view === "settings") {
    return (
      <div className="shell settings-view">
        <Suspense fallback={<LoadingScreen />}>
          <SettingsPane section={section} narrow={narrow} onSectionChange={changeSection} onClose={closeSettings} />
        </Suspense>
      </div>
    );
  }

  const sidebar = <Sidebar selectedId={selectedId} onSelect={select} onNewProject={openCreate} onMyAgents={openMyAgents} onSettings={() => openSettings(null)} />;
  let main;
  if (selectedId !== null && selectedKnown) main = <ChatWindow key={selectedId} projectId={selectedId} narrow={narrow} onBack={() => setSidebarShowing(true)} selectCount={selectCount} inviteRequested={inviteFor === selectedId} onInviteOpened={() => setInviteFor(null)} onConnect={connect} />;
  else if (!hasProjects || onboarding) main = <Onboarding onProject={created} onMyAgents={openMyAgents} onFlow={setOnboarding} />;
  else main = <ProjectPlaceholder />;

  if (narrow) {
    const showSidebar = sidebarShowing || !selectedKnown;
    return (
      <div className="shell narrow">
        {showSidebar ? (hasProjects && !onboarding ? sidebar : main) : <main className="main-area">{main}</main>}
        {dialogs}
      </div>
    );
  }
  return (
    <div className="shell wide">
      {sidebar}
      <main className="main-area">{main}</main>
      {dialogs}
    </div>
  );
}
