import { publicWebOrigin } from "../platform/buildConfig.ts";

export const TERMS_VERSION = "2026-10-29";

export const termsUrl = (): string => `${publicWebOrigin}/terms`;
export const privacyUrl = (): string => `${publicWebOrigin}/privacy`;
