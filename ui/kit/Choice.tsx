// A labelled drop-down choice among fixed options.
export interface ChoiceOption<T extends string> {
  value: T;
  label: string;
}

export function Choice<T extends string>({ label, value, options, onChange, className }: { label: string; value: T; options: readonly ChoiceOption<T>[]; onChange(value: T): void; className?: string }) {
  return (
    <label className={className}>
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
