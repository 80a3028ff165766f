// Who owns a new project: the user alone, or one of the user's organizations
// (preset to the active one). Hidden for a user without organizations; where
// the personal choice is not offered, hidden unless there is a choice.
import { useState } from "react";
import { orgStore } from "../session/orgStore.ts";

const kPersonal = "";

// The choice as the select holds it, its setter, and the organization id it
// names (null for personal).
export function useOwnerChoice(): [string, (v: string) => void, string | null] {
  const [owner, setOwner] = useState(() => orgStore.getState().activeOrgId ?? kPersonal);
  return [owner, setOwner, owner === kPersonal ? null : owner];
}

export interface OwnerSelectProps {
  label: string;
  value: string;
  disabled?: boolean;
  personal?: boolean;
  onChange(v: string): void;
}

export function OwnerSelect({ label, value, disabled = false, personal = true, onChange }: OwnerSelectProps) {
  const orgs = orgStore((s) => s.orgs);
  if (orgs.length < (personal ? 1 : 2)) return null;
  return (
    <label className="field">
      {label}
      <select value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {personal && <option value={kPersonal}>Personal (no organization)</option>}
        {orgs.map((o) => (
          <option key={o.id} value={o.id}>
            {o.name}
          </option>
        ))}
      </select>
    </label>
  );
}
