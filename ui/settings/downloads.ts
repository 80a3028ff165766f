import { publicWebOrigin } from "../platform/buildConfig.ts";

// The site's page with the desktop app and the headless CLI.
export const kDownloadsUrl = `${publicWebOrigin}/downloads`;
