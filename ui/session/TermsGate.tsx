import { useEffect, useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { errorText } from "../api/errorExtraction.ts";
import { acceptTerms, loadAccount } from "./accountApi.ts";
import { authStore } from "./authStore.ts";
import { signOutLocally } from "./signOut.ts";
import { TermsConsent } from "./TermsConsent.tsx";

// A modal over the whole window while the account has not accepted the
// current terms.
export function TermsGate() {
  const token = authStore((s) => s.token);
  const [open, setOpen] = useState(false);
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!token) return;
    let live = true;
    loadAccount().then(
      (account) => {
        if (live && account.terms && account.terms.accepted !== true) setOpen(true);
      },
      () => {
        // A failed load leaves the gate closed.
      },
    );
    return () => {
      live = false;
    };
  }, [token]);

  if (!open) return null;

  const agree = async () => {
    setBusy(true);
    setError("");
    try {
      await acceptTerms();
      setOpen(false);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    // A modal dialog that takes the focus and keeps it until the terms are
    // accepted or the user signs out: neither Escape nor a click outside closes it.
    <Dialog.Root open>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-backdrop" />
        <Dialog.Content className="card dialog" onEscapeKeyDown={(e) => e.preventDefault()} onInteractOutside={(e) => e.preventDefault()}>
          <Dialog.Title>Before you continue</Dialog.Title>
          <Dialog.Description>We've updated our Terms and Privacy Policy. Please confirm your age and accept them to keep using Tovanix.</Dialog.Description>
          <TermsConsent checked={consent} onChange={setConsent} />
          <div className="row">
            <button type="button" className="link" onClick={() => void signOutLocally()}>
              Sign out
            </button>
            <button type="button" className="button primary" disabled={!consent || busy} onClick={() => void agree()}>
              {busy ? "Saving…" : "Agree and continue"}
            </button>
          </div>
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
