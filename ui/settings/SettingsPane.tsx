// The settings view's frame: the section list, the close button and, for now,
// a placeholder for every section's content, with sign-out under General.
import { useEffect } from "react";
import { signOutLocally } from "../session/signOut.ts";
import { authStore } from "../session/authStore.ts";
import { CloseIcon } from "../platform/icons.tsx";
import "./settings.css";

export const kSettingsSections = [
  { id: "general", label: "General" },
  { id: "security", label: "Security" },
  { id: "projects", label: "Projects" },
  { id: "agents", label: "My agents" },
  { id: "organization", label: "Organization" },
  { id: "api-keys", label: "API Keys" },
  { id: "billing", label: "Billing" },
  { id: "analytics", label: "Analytics" },
] as const;

export const validSection = (id: string | null): string => (kSettingsSections.some((s) => s.id === id) ? (id as string) : "general");

export interface SettingsPaneProps {
  section: string | null;
  onSectionChange(section: string): void;
  onClose(): void;
}

export default function SettingsPane({ section, onSectionChange, onClose }: SettingsPaneProps) {
  const current = validSection(section);
  const username = authStore((s) => s.username);
  const label = kSettingsSections.find((s) => s.id === current)?.label ?? "General";

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  return (
    <div className="settings-pane">
      <nav className="settings-nav" aria-label="Settings sections">
        <h1>Settings</h1>
        <ul>
          {kSettingsSections.map((s) => (
            <li key={s.id}>
              <button type="button" className="settings-nav-item" aria-current={s.id === current ? "page" : undefined} onClick={() => onSectionChange(s.id)}>
                {s.label}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <section className="settings-content" aria-label={label}>
        <header className="row">
          <h2>{label}</h2>
          <button type="button" className="icon-button" title="Close settings (Esc)" aria-label="Close settings" onClick={onClose}>
            <CloseIcon />
          </button>
        </header>
        <p className="muted">This section is on its way.</p>
        {current === "general" && (
          <div className="settings-account">
            <p>
              Signed in as <strong data-testid="username">{username}</strong>
            </p>
            <button type="button" className="button" onClick={() => void signOutLocally()}>
              Sign out
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
