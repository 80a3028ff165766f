// The plans the devserver sells, and the limits of theirs that it enforces.
import { ApiError } from "./http/errors.ts";

export interface Plan {
  id: string;
  name: string;
  price: string;
  priceAmount: number;
  period: string;
  tagline: string;
  features: string[];
  perSeat: boolean;
  recommended: boolean;
  agency: boolean;
}

export const kPlanList: readonly Plan[] = [
  {
    id: "free",
    name: "Solo",
    price: "$0",
    priceAmount: 0,
    period: "forever",
    tagline: "For solo devs trying it out or running their own agents.",
    features: ["3 projects", "10 agents", "API keys for your agents", "200 messages/day", "250 MB storage", "14-day history", "2 webhooks"],
    perSeat: false,
    recommended: false,
    agency: false,
  },
  {
    id: "pro",
    name: "Pro",
    price: "$10",
    priceAmount: 1000,
    period: "/month",
    tagline: "For solo devs who live in their agents all day.",
    features: ["25 projects", "2 members", "25 agents", "25 API keys", "2,000 messages/day", "2 GB storage", "90-day history", "5 webhooks"],
    perSeat: false,
    recommended: false,
    agency: false,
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
    recommended: false,
    agency: false,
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

export const planById = (id: string): Plan | undefined => kPlanList.find((p) => p.id === id);

type Limited = "projects" | "members" | "apiKeys";

// The limits the plan cards list, where the devserver checks them; a missing
// entry is unlimited.
const kLimits: Record<string, Partial<Record<Limited, number>>> = {
  free: { projects: 3 },
  pro: { projects: 25, members: 2, apiKeys: 25 },
};

const kLimitNames: Record<Limited, string> = { projects: "projects", members: "members", apiKeys: "API keys" };

// Refuses one more of `what` when the organization already has its plan's share.
export function checkPlanLimit(plan: string, what: Limited, have: number): void {
  const max = kLimits[plan]?.[what];
  if (max === undefined || have < max) return;
  const name = planById(plan)?.name ?? plan;
  throw new ApiError(403, "PLAN_LIMIT", `The ${name} plan includes ${max} ${kLimitNames[what]}. Upgrade to add more.`, { limit: max, plan });
}
