import type { MouseEvent } from "react";
import { openExternal } from "../platform/openExternal.ts";
import { privacyUrl, termsUrl } from "./terms.ts";

function openLink(e: MouseEvent<HTMLAnchorElement>, url: string): void {
  e.preventDefault();
  openExternal(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));
}

// The required consent box with its links to the terms and privacy pages.
export function TermsConsent({ checked, onChange }: { checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="consent">
      <input type="checkbox" required checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        I am 16 or older and agree to the{" "}
        <a href={termsUrl()} onClick={(e) => openLink(e, termsUrl())}>
          Terms
        </a>{" "}
        and{" "}
        <a href={privacyUrl()} onClick={(e) => openLink(e, privacyUrl())}>
          Privacy Policy
        </a>
        .
      </span>
    </label>
  );
}
