import { Logo } from "../platform/Logo.tsx";

export function CheckoutScreen() {
  return (
    <div className="center-screen">
      <Logo size={64} className="pulse" />
      <p>Taking you to checkout…</p>
      <p className="muted">Securely redirecting to Stripe. Don’t close this tab.</p>
    </div>
  );
}
