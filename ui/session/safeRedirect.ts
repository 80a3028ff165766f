// The `redirect` of the sign-in page names a path of this web application;
// anything else (another origin, a protocol-relative or script address) falls
// back to /app.
export const kDefaultRedirect = "/app";

export function safeRedirectPath(value: string | null): string {
  if (!value || !value.startsWith("/") || value.startsWith("//") || value.startsWith("/\\")) return kDefaultRedirect;
  try {
    const url = new URL(value, "http://app.invalid");
    if (url.origin !== "http://app.invalid") return kDefaultRedirect;
    return url.pathname + url.search + url.hash;
  } catch {
    return kDefaultRedirect;
  }
}
