// Which organization the administration sections show.
import { useEffect, useRef, useState } from "react";
import { orgStore } from "../session/orgStore.ts";

export function OrgSwitcher() {
  const orgs = orgStore((s) => s.orgs);
  const activeOrgId = orgStore((s) => s.activeOrgId);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const active = orgs.find((o) => o.id === activeOrgId) ?? orgs[0];
  if (!active) return null;
  const label = (
    <>
      <span className="muted small">Managing</span>
      <strong>{active.name}</strong>
    </>
  );
  if (orgs.length === 1) return <div className="org-switcher">{label}</div>;
  return (
    <div className="org-switcher" ref={box}>
      <button type="button" className="org-switcher-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
      </button>
      {open && (
        <ul className="org-list" role="listbox" aria-label="Organizations">
          {orgs.map((o) => (
            <li key={o.id} role="option" aria-selected={o.id === active.id}>
              <button
                type="button"
                onClick={() => {
                  orgStore.getState().setActiveOrg(o.id);
                  setOpen(false);
                }}
              >
                <span>{o.name}</span>
                <span className="muted small">{o.role}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
