import { useEffect } from "react";
import { Link, useNavigate } from "react-router";
import { Logo } from "../platform/Logo.tsx";
import { useStoredSession } from "./useStoredSession.ts";

export const kNotFoundTitle = "Page not found · Tovanix";

export default function NotFoundPage() {
  const signedIn = useStoredSession();
  const navigate = useNavigate();

  useEffect(() => {
    if (signedIn === true) navigate("/app", { replace: true });
  }, [signedIn, navigate]);

  useEffect(() => {
    if (signedIn !== false) return;
    const previous = document.title;
    document.title = kNotFoundTitle;
    return () => {
      document.title = previous;
    };
  }, [signedIn]);

  if (signedIn !== false) return <div />;
  return (
    <div className="center-screen not-found">
      <a href="/" className="home-link">
        <Logo size={40} />
        <span>Tovanix</span>
      </a>
      <p className="big">404</p>
      <h1>Page not found</h1>
      <p>This page doesn't exist. Looking for an agent, or for your workspaces?</p>
      <nav className="row">
        <a href="/agents">Browse agents</a>
        <Link to="/login">Sign in</Link>
        <a href="/">Home</a>
      </nav>
    </div>
  );
}
