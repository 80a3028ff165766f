/// <reference types="vite/client" />

interface ImportMetaEnv {
  // The service's origin (no trailing slash); every service path is appended to it.
  readonly VITE_DEFAULT_API_URL?: string;
  // The origin of the service's public site (terms, privacy, agent directory).
  readonly VITE_PUBLIC_WEB_ORIGIN?: string;
  // Empty for Ably's own hosts; "http://127.0.0.1:8787" (or "127.0.0.1:8787") for the devserver.
  readonly VITE_ABLY_ENDPOINT?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
