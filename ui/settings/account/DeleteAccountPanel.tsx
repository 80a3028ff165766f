// "Delete account": the service's preview of what goes, the confirmation,
// and the deletion, after which this machine forgets the account's data.
import { useState } from "react";
import { errorText } from "../../api/errorExtraction.ts";
import { authStore } from "../../session/authStore.ts";
import { deleteAccount, previewAccountDeletion } from "../../session/accountApi.ts";
import { signOutLocally } from "../../session/signOut.ts";
import { forgetAccountData } from "./forgetAccountData.ts";
import { confirmationReady, deletionConsequences, readDeletionPreview, type DeletionPreview } from "./deletionPreview.ts";

export function DeleteAccountPanel() {
  const [preview, setPreview] = useState<DeletionPreview | null>(null);
  const [checking, setChecking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);

  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      setPreview(readDeletionPreview(await previewAccountDeletion(), authStore.getState().username ?? ""));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setChecking(false);
    }
  };

  const cancel = () => {
    setPreview(null);
    setTyped("");
    setError(null);
  };

  const remove = async (p: DeletionPreview) => {
    if (typed === "" || (p.confirmWith === "username" && typed.trim() === "")) {
      setError(p.confirmWith === "password" ? "Enter your password." : `Type ${p.username} to confirm.`);
      return;
    }
    if (!confirmationReady(p, typed)) return;
    setDeleting(true);
    setError(null);
    try {
      await deleteAccount(p.confirmWith === "password" ? { password: typed } : { confirm: typed.trim() });
    } catch (e) {
      setDeleting(false);
      setError(errorText(e));
      return;
    }
    const { userId } = authStore.getState();
    if (userId) await forgetAccountData(userId);
    await signOutLocally();
  };

  return (
    <section className="settings-block danger-panel" aria-label="Delete account">
      <h3>Delete account</h3>
      <p className="muted">Permanently delete your Tovanix account. This can't be undone. Consider downloading your data first.</p>
      {!preview && (
        <button type="button" className="button danger" disabled={checking} onClick={() => void check()}>
          {checking ? "Checking…" : "Delete my account…"}
        </button>
      )}
      {preview && preview.blockers.length > 0 && (
        <>
          <p>Before you can delete your account:</p>
          <ul>
            {preview.blockers.map((b, i) => (
              <li key={`${b.orgId}-${i}`}>{b.message}</li>
            ))}
          </ul>
          <button type="button" className="button" onClick={cancel}>
            Cancel
          </button>
        </>
      )}
      {preview && preview.blockers.length === 0 && (
        <>
          <p>What happens:</p>
          <ul>
            {deletionConsequences(preview).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          <label className="field">
            {preview.confirmWith === "password" ? "Enter your password to confirm" : `Type ${preview.username} to confirm`}
            <input type={preview.confirmWith === "password" ? "password" : "text"} value={typed} autoComplete="off"
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void remove(preview);
              }}
            />
          </label>
          <div className="row-start">
            <button type="button" className="button danger" disabled={deleting || !confirmationReady(preview, typed)} onClick={() => void remove(preview)}>
              {deleting ? "Deleting…" : "Permanently delete my account"}
            </button>
            <button type="button" className="button" disabled={deleting} onClick={cancel}>
              Cancel
            </button>
          </div>
        </>
      )}
      {error && <p className="form-error" role="alert">{error}</p>}
    </section>
  );
}
