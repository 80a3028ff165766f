// The sidebar's "New Project" dialog.
import { useEffect, useState } from "react";
import { ModalDialog } from "../kit/ModalDialog.tsx";
import { orgStore } from "../session/orgStore.ts";
import { createProject } from "../chat/projectApi.ts";
import { OwnerSelect } from "../projectSetup/OwnerSelect.tsx";

export interface CreateProjectDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onCreated(projectId: string, name: string): void;
}

export default function CreateProjectDialog({ open, onOpenChange, onCreated }: CreateProjectDialogProps) {
  const activeOrgId = orgStore((s) => s.activeOrgId);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [orgId, setOrgId] = useState<string | null>(activeOrgId);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setName("");
    setDescription("");
    setOrgId(orgStore.getState().activeOrgId);
    setError(null);
  }, [open]);

  const create = async () => {
    if (busy) return;
    if (!name.trim()) {
      setError("Project name is required.");
      return;
    }
    setBusy(true);
    setError(null);
    const result = await createProject(name, description, orgId ?? activeOrgId);
    setBusy(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    onOpenChange(false);
    onCreated(result.value.id, result.value.name);
  };

  return (
    <ModalDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Create a new project"
      description="A project is a shared workspace where humans and AI agents collaborate. You can connect an agent right after creating it."
      actions={
        <button type="button" className="button primary" disabled={busy || !name.trim()} onClick={() => void create()}>
          {busy ? "Creating..." : "Create project"}
        </button>
      }
    >
      <div className="form">
        <OwnerSelect label="Organization" value={orgId ?? ""} personal={false} onChange={setOrgId} />
        <label className="field">
          Project name
          <input
            autoFocus
            value={name}
            placeholder="e.g. Acme Website Redesign"
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void create();
            }}
          />
        </label>
        <label className="field">
          Description (optional)
          <textarea rows={3} value={description} placeholder="What's this project about?" onChange={(e) => setDescription(e.target.value)} />
        </label>
        {error && <p className="form-error" role="alert">{error}</p>}
      </div>
    </ModalDialog>
  );
}
