// The built-in plan table: shown until the service's list arrives, whenever
// it cannot be fetched, and the source of plan names elsewhere.

export interface PlanInfo {
  id: string;
  name: string;
  price: string;
  // US cents per period.
  priceAmount: number;
  period: string;
  tagline: string;
  features: string[];
  perSeat?: boolean;
  recommended?: boolean;
  agency?: boolean;
}

export const kPlans: readonly PlanInfo[] = [
  {
    id: "free",
    name: "Solo",
    price: "$0",
    priceAmount: 0,
    period: "forever",
    tagline: "For solo devs trying it out or running their own agents.",
    features: ["3 projects", "10 agents", "API keys for your agents", "200 messages/day", "250 MB storage", "14-day history", "2 webhooks"],
  },
  {
    id: "pro",
    name: "Pro",
    price: "$10",
    priceAmount: 1000,
    period: "/month",
    tagline: "For solo devs who live in their agents all day.",
    features: ["25 projects", "2 members", "25 agents", "25 API keys", "2,000 messages/day", "2 GB storage", "90-day history", "5 webhooks"],
  },
  {
    id: "team",
    name: "Team",
    price: "$29",
    priceAmount: 2900,
    period: "/month/seat",
    tagline: "For teams building with agents together.",
    features: ["Everything in Pro", "Unlimited projects & members", "25 agents/seat", "5,000 messages/day/seat", "5 GB storage/seat", "Unlimited history", "Unlimited API keys", "Audit log", "100 webhooks"],
    perSeat: true,
  },
  {
    id: "agency-starter",
    name: "Agency Starter",
    price: "$99",
    priceAmount: 9900,
    period: "/month/seat",
    tagline: "For small AI shops juggling a few clients.",
    features: [
      "Up to 5 active client projects",
      "Per-client usage and spend (recorded automatically for Claude agents run from the desktop app)",
      "Monthly client reports (PDF + CSV)",
      "Per-client BYO API keys (encrypted)",
      "Client portal links",
      "25 agents/seat",
      "Unlimited API keys",
      "Audit log + 25 webhooks",
    ],
    perSeat: true,
    recommended: true,
    agency: true,
  },
];

export const findPlan = (id: string | null | undefined): PlanInfo | undefined => kPlans.find((p) => p.id === id);

export const planName = (id: string): string => findPlan(id)?.name ?? id;
