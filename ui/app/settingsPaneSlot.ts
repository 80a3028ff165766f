// The settings pane as the main window shows it. The page's root hands it in
// (web/settingsPane.ts), so that the app shell builds on no settings code.
import type { ComponentType } from "react";

export interface SettingsPaneSlotProps {
  section: string | null;
  narrow?: boolean;
  onSectionChange(section: string): void;
  onClose(): void;
}

export type SettingsPaneComponent = ComponentType<SettingsPaneSlotProps>;
