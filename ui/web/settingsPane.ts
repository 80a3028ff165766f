// The settings pane the client application opens, loaded on first use.
import { lazy } from "react";

export const SettingsPane = lazy(() => import("../settings/SettingsPane.tsx"));
