// A labelled drop-down choice among fixed options, with anything to show under it.
import type { ReactNode } from "react";

export interface ChoiceOption<T extends string> {
  value: T;
  label: string;
}

export function Choice<T extends string>({ label, value, options, onChange, className, children }: { label: string; value: T; options: readonly ChoiceOption<T>[]; onChange(value: T): void; className?: string; children?: ReactNode }) {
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
      {children}
    </label>
  );
}
