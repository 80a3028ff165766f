// Saving one panel's changes to an agent: only with a session, the answer
// merged into the list, the panel's own message or the general one on failure.
import { useState } from "react";
import { authStore } from "../session/authStore.ts";
import { useFlash } from "../kit/useFlash.ts";
import { updateAgent, type AgentUpdate } from "./networkApi.ts";
import { networkErrorMessage } from "../agents/networkRequest.ts";
import { myAgentsStore } from "./myAgentsStore.ts";

export const kSignedOutSave = "You're signed out. Sign in again to make changes.";
const kSavedMs = 2500;

export interface AgentSave {
  saving: boolean;
  saved: boolean;
  error: string | null;
  save(body: Record<string, unknown>, ownMessage?: (e: unknown) => string | null): Promise<AgentUpdate | null>;
}

export function useAgentSave(agentId: string): AgentSave {
  const token = authStore((s) => s.token);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, flashSaved] = useFlash(kSavedMs);

  const save: AgentSave["save"] = async (body, ownMessage) => {
    if (!token) {
      setError(kSignedOutSave);
      return null;
    }
    setSaving(true);
    setError(null);
    try {
      const update = await updateAgent(token, agentId, body);
      myAgentsStore.getState().mergeAgent(agentId, update.changes);
      flashSaved();
      return update;
    } catch (e) {
      setError(ownMessage?.(e) ?? networkErrorMessage(e, "Could not save. Please try again."));
      return null;
    } finally {
      setSaving(false);
    }
  };
  return { saving, saved, error, save };
}

export function SaveBar({ state, changed, invalid, onSave, onDiscard }: { state: AgentSave; changed: boolean; invalid: boolean; onSave(): void; onDiscard(): void }) {
  return (
    <div className="save-bar">
      {state.error && (
        <p className="error" role="alert">
          {state.error}
        </p>
      )}
      <button type="button" className="button primary" disabled={!changed || state.saving || invalid} onClick={onSave}>
        {state.saving ? "Saving…" : "Save"}
      </button>
      {changed && !state.saving && (
        <button type="button" className="button" onClick={onDiscard}>
          Discard
        </button>
      )}
      {state.saved && !changed && <span className="saved">Saved</span>}
    </div>
  );
}
