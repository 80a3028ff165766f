import { TermsConsent } from "./TermsConsent.tsx";

interface Props {
  consent: boolean;
  exchanging: boolean;
  onConsent(checked: boolean): void;
  onContinue(): void;
}

// GitHub in a browser: consent, then the service's GitHub page.
export function GithubBrowserSignIn({ consent, exchanging, onConsent, onContinue }: Props) {
  return (
    <div className="form">
      <TermsConsent checked={consent} onChange={onConsent} />
      <button type="button" className="button primary" disabled={exchanging} onClick={onContinue}>
        {exchanging ? "Signing you in…" : "Continue with GitHub"}
      </button>
    </div>
  );
}
