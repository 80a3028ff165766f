import type { ChoiceOption } from "../kit/Choice.tsx";

// "Unassigned" and the names of the agents online in the project.
export const agentOptions = (names: readonly string[]): ChoiceOption<string>[] => [{ value: "", label: "Unassigned" }, ...names.map((n) => ({ value: n, label: n }))];
