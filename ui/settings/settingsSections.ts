// The settings pane's sections, in navigation order.
export interface SettingsSection {
  id: string;
  label: string;
  // Everyone sees the entry; only owners and admins of the active organization see its content.
  orgAdminContent?: boolean;
  staffOnly?: boolean;
  // Sections whose content uses the whole width of the pane.
  fullWidth?: boolean;
}

const kGeneral: SettingsSection = { id: "general", label: "General" };

export const kSettingsSections: readonly SettingsSection[] = [
  kGeneral,
  { id: "security", label: "Security" },
  { id: "projects", label: "Projects" },
  { id: "agents", label: "My agents" },
  { id: "organization", label: "Organization" },
  { id: "api-keys", label: "API Keys", orgAdminContent: true },
  { id: "billing", label: "Billing", orgAdminContent: true, fullWidth: true },
  { id: "analytics", label: "Analytics", orgAdminContent: true, fullWidth: true },
  { id: "moderation", label: "Moderation", staffOnly: true },
];

export const kDefaultSection = "general";

export const isSectionId = (id: string | null | undefined): id is string => kSettingsSections.some((s) => s.id === id);

export const validSection = (id: string | null | undefined): string => (isSectionId(id) ? id : kDefaultSection);

export const sectionOf = (id: string): SettingsSection => kSettingsSections.find((s) => s.id === id) ?? kGeneral;

export const isOrgAdminRole = (role: string | undefined): boolean => role === "owner" || role === "admin";
