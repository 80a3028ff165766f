// Creating an organization where a section needs one: the Organization
// section's own form, and the small inline form of Billing and Analytics.
import { useState } from "react";
import { errorText } from "../api/errorExtraction.ts";
import { currentBaseUrl, currentToken } from "../api/request.ts";
import { orgStore } from "../session/orgStore.ts";

const kTexts = {
  section: { busy: "Creating...", required: "Name is required." },
  inline: { busy: "Creating…", required: "Organization name is required." },
};

export function CreateOrgForm({ variant, message }: { variant: "section" | "inline"; message: string }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const texts = kTexts[variant];

  const create = async () => {
    if (busy) return;
    const trimmed = name.trim();
    if (!trimmed) {
      setError(texts.required);
      return;
    }
    const token = currentToken();
    const baseUrl = currentBaseUrl();
    if (!token || !baseUrl) {
      setError("Not authenticated.");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await orgStore.getState().createOrg(baseUrl, token, trimmed);
      setName("");
    } catch (e) {
      setError(errorText(e) || "Failed to create organization.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className={variant === "inline" ? "create-org inline" : "create-org"}>
      {variant === "inline" && (
        <span className="create-org-icon" aria-hidden="true">
          🏢
        </span>
      )}
      <p className="muted">{message}</p>
      <div className="row-start">
        <input
          aria-label="Organization name"
          placeholder="Organization name"
          value={name}
          maxLength={100}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void create();
          }}
        />
        <button type="button" className="button primary" disabled={busy} onClick={() => void create()}>
          {busy ? texts.busy : "Create Organization"}
        </button>
      </div>
      {error && <p className="form-error" role="alert">{error}</p>}
    </div>
  );
}

export function CreateOrgInline({ message = "Create an organization to get started." }: { message?: string }) {
  return <CreateOrgForm variant="inline" message={message} />;
}
