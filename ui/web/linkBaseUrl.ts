import { currentBaseUrl } from "../api/request.ts";
import { DEFAULT_API_URL } from "../platform/buildConfig.ts";

// The service the link pages talk to: the settings' base URL, else the default.
export const linkBaseUrl = (): string => currentBaseUrl() || DEFAULT_API_URL;
