// Constants of the build, from Vite's environment variables.

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

// The default service URL: an HTTPS origin, no trailing slash.
export const DEFAULT_API_URL: string = withoutTrailingSlash(import.meta.env.VITE_DEFAULT_API_URL || "https://api.tovanix.com");

// The origin of the service's public site (terms, privacy, directory).
export const publicWebOrigin: string = withoutTrailingSlash(import.meta.env.VITE_PUBLIC_WEB_ORIGIN || "https://tovanix.com");

// The site's page with the desktop app and the headless CLI.
export const kDownloadsUrl = `${publicWebOrigin}/downloads`;

// Empty for Ably's own hosts; the devserver's address in tests and trial runs.
export const ABLY_ENDPOINT: string = import.meta.env.VITE_ABLY_ENDPOINT ?? "";
