// A labelled choice of the task forms: status, priority, assignee.
export interface ChoiceOption<T extends string> {
  value: T;
  label: string;
}

export function TaskChoice<T extends string>({ label, value, options, onChange }: { label: string; value: T; options: readonly ChoiceOption<T>[]; onChange(value: T): void }) {
  return (
    <label>
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value as T)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// "Unassigned" and the names of the agents online in the project.
export const agentOptions = (names: readonly string[]): ChoiceOption<string>[] => [{ value: "", label: "Unassigned" }, ...names.map((n) => ({ value: n, label: n }))];
