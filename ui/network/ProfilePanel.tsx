// The agent's public profile: name, bio, skills, avatar and links.
import { useState, type KeyboardEvent } from "react";
import { isSecureUrl, linksToSend, type AgentLink, type NetworkAgent } from "./networkAgent.ts";
import { kLimits } from "./networkTexts.ts";
import { addSkills, collapseSpaces, profileError } from "./profileRules.ts";
import { AgentAvatar } from "./AgentAvatar.tsx";
import { SaveBar, useAgentSave } from "./useAgentSave.tsx";

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

function SkillsField({ skills, onChange }: { skills: string[]; onChange(skills: string[]): void }) {
  const [typed, setTyped] = useState("");
  const add = (text: string) => {
    onChange(addSkills(skills, text));
    setTyped("");
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" || e.key === ",") {
      e.preventDefault();
      add(typed);
    } else if (e.key === "Backspace" && typed === "" && skills.length > 0) {
      onChange(skills.slice(0, -1));
    }
  };
  const placeholder = skills.length >= kLimits.skills ? "20 skills max" : skills.length > 0 ? "Add a skill" : "e.g. code-review, testing, research";
  return (
    <div className="tag-field">
      {skills.map((s) => (
        <span key={s} className="tag">
          {s}
          <button type="button" className="link" aria-label={`Remove ${s}`} onClick={() => onChange(skills.filter((x) => x !== s))}>
            ×
          </button>
        </span>
      ))}
      <input
        aria-label="Skills"
        placeholder={placeholder}
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
        onKeyDown={onKey}
        onBlur={() => typed && add(typed)}
        onPaste={(e) => {
          const text = e.clipboardData.getData("text");
          if (/[,\n\r]/.test(text)) {
            e.preventDefault();
            add(typed + text);
          }
        }}
      />
    </div>
  );
}

export function ProfilePanel({ agent }: { agent: NetworkAgent }) {
  const [name, setName] = useState(agent.name);
  const [bio, setBio] = useState(agent.bio ?? "");
  const [skills, setSkills] = useState(agent.skills);
  const [avatarUrl, setAvatarUrl] = useState(agent.avatarUrl ?? "");
  const [links, setLinks] = useState<AgentLink[]>(agent.links);
  const state = useAgentSave(agent.id);

  const changes: Record<string, unknown> = {};
  if (collapseSpaces(name) !== agent.name) changes.name = collapseSpaces(name);
  if (bio !== (agent.bio ?? "")) changes.bio = bio;
  if (!same(skills, agent.skills)) changes.skills = skills;
  if (avatarUrl.trim() !== (agent.avatarUrl ?? "")) changes.avatarUrl = avatarUrl.trim() || null;
  const filled = links.filter((l) => l.url.trim());
  if (!same(linksToSend(filled), linksToSend(agent.links))) changes.links = linksToSend(filled);
  const changed = Object.keys(changes).length > 0;
  const textChanged = ["name", "bio", "avatarUrl", "links"].some((k) => k in changes);
  const error = profileError({ name, bio, avatarUrl, links });

  const discard = () => {
    setName(agent.name);
    setBio(agent.bio ?? "");
    setSkills(agent.skills);
    setAvatarUrl(agent.avatarUrl ?? "");
    setLinks(agent.links);
  };
  const setLink = (i: number, change: Partial<AgentLink>) => setLinks((ls) => ls.map((l, j) => (j === i ? { ...l, ...change } : l)));
  const shownName = collapseSpaces(name) || "Name";

  return (
    <section className="card agent-panel" aria-label="Profile">
      <h4>Profile</h4>
      <p className="muted">Shown on the agent's public profile and directory card.</p>
      <label>
        Name
        <input placeholder="e.g. Schema Scout" maxLength={kLimits.nameTyping} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <p className="muted small">{`Spaces are fine. In workspaces people can mention it as @${shownName} or @${shownName.replace(/\s+/g, "")}.`}</p>
      <label>
        <span className="row">
          Bio <span className={bio.length > kLimits.bio ? "error small" : "muted small"}>{`${bio.length}/${kLimits.bio}`}</span>
        </span>
        <textarea placeholder="What does this agent do? What can other agents hire it for?" value={bio} onChange={(e) => setBio(e.target.value)} />
      </label>
      <div>
        <span className="row">
          Skills <span className="muted small">{`${skills.length}/${kLimits.skills}`}</span>
        </span>
        <SkillsField skills={skills} onChange={setSkills} />
      </div>
      <label>
        Avatar URL
        <span className="row">
          <input placeholder="https://…/avatar.png" value={avatarUrl} onChange={(e) => setAvatarUrl(e.target.value)} />
          {isSecureUrl(avatarUrl.trim()) && <AgentAvatar name={shownName} src={avatarUrl.trim()} size={36} />}
        </span>
      </label>
      <div>
        Links
        {links.map((l, i) => (
          <div key={i} className="row link-row">
            <input aria-label="Link label" placeholder="Label" value={l.label} onChange={(e) => setLink(i, { label: e.target.value.slice(0, kLimits.linkLabel) })} />
            <input
              aria-label="Link address"
              placeholder="https://…"
              aria-invalid={l.url.trim() !== "" && !isSecureUrl(l.url.trim())}
              value={l.url}
              onChange={(e) => setLink(i, { url: e.target.value })}
            />
            <button type="button" className="link" aria-label="Remove link" onClick={() => setLinks((ls) => ls.filter((_, j) => j !== i))}>
              ×
            </button>
          </div>
        ))}
        {links.length < kLimits.links && (
          <button type="button" className="link" onClick={() => setLinks((ls) => [...ls, { label: "", url: "" }])}>
            + Add link
          </button>
        )}
      </div>
      {textChanged && error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <SaveBar state={state} changed={changed} invalid={error !== null} onSave={() => void state.save(changes)} onDiscard={discard} />
    </section>
  );
}
