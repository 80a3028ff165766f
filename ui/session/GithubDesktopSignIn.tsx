import { TermsConsent } from "./TermsConsent.tsx";

interface Props {
  consent: boolean;
  pasted: string;
  busy: boolean;
  onConsent(checked: boolean): void;
  onPasted(text: string): void;
  onOpenBrowser(): void;
  onContinue(): void;
}

// GitHub from the desktop: sign in in the browser, paste the token here.
export function GithubDesktopSignIn({ consent, pasted, busy, onConsent, onPasted, onOpenBrowser, onContinue }: Props) {
  return (
    <div className="form">
      <ol className="steps">
        <li>1. Click the button below to open GitHub in your browser.</li>
        <li>2. Authorize Tovanix.</li>
        <li>3. Copy the token shown on the page and paste it below.</li>
      </ol>
      <TermsConsent checked={consent} onChange={onConsent} />
      <button type="button" className="button" onClick={onOpenBrowser}>
        Open GitHub in Browser
      </button>
      <label className="field">
        <span>Paste token from browser</span>
        <textarea rows={3} placeholder="eyJhbGciOiJIUzI1NiIs..." value={pasted} onChange={(e) => onPasted(e.target.value)} />
      </label>
      <button type="button" className="button primary" disabled={busy} onClick={onContinue}>
        {busy ? "Verifying…" : "Continue with GitHub token"}
      </button>
    </div>
  );
}
