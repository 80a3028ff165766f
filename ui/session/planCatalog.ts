// The built-in plan table, as far as the sign-in banner and checkout need it.

export interface PlanInfo {
  id: string;
  name: string;
  price: string;
  period: string;
}

export const kPlans: readonly PlanInfo[] = [
  { id: "free", name: "Solo", price: "$0", period: "forever" },
  { id: "pro", name: "Pro", price: "$10", period: "/month" },
  { id: "team", name: "Team", price: "$29", period: "/month/seat" },
  { id: "agency-starter", name: "Agency Starter", price: "$99", period: "/month/seat" },
];

export const findPlan = (id: string | null | undefined): PlanInfo | undefined => kPlans.find((p) => p.id === id);
