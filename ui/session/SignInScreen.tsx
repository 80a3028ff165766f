import { useEffect, useRef, useState } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { openExternal } from "../platform/openExternal.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { DEFAULT_API_URL } from "../platform/buildConfig.ts";
import { errorText } from "../api/errorExtraction.ts";
import { findPlan } from "./planCatalog.ts";
import { Logo } from "../platform/Logo.tsx";
import { completeSignIn } from "./completeSignIn.ts";
import { CredentialsForm, type Credentials } from "./CredentialsForm.tsx";
import { GithubBrowserSignIn } from "./GithubBrowserSignIn.tsx";
import { GithubDesktopSignIn } from "./GithubDesktopSignIn.tsx";
import { PasswordResetRequest } from "./PasswordResetRequest.tsx";
import { accountForToken, githubExchange, githubStartUrl, register, requestToken, type SessionReply } from "./signInApi.ts";
import { readGithubReturn } from "./githubReturn.ts";
import { safeRedirectPath } from "./safeRedirect.ts";
import { registrationProblem, signInProblem } from "./signInValidation.ts";
import {
  couldNotOpenBrowser,
  kConsentRequired,
  kGithubFailed,
  kInvalidToken,
  kLoginFailed,
  kPasteToken,
  kRegistrationFailed,
  kTagline,
} from "./signInTexts.ts";

export type SignInMode = "register" | "signin";
type Method = "username" | "github";

export interface SignInScreenProps {
  onSignedIn: () => void | Promise<void>;
  initialMode?: SignInMode;
  planId?: string | null;
}

const emptyCredentials: Credentials = { username: "", email: "", password: "", confirm: "", consent: false };

// The base URL this screen talks to: the settings', or the default.
const screenBaseUrl = (): string => settingsStore.getState().settings.apiBaseUrl || DEFAULT_API_URL;

export function SignInScreen({ onSignedIn, initialMode = "register", planId = null }: SignInScreenProps) {
  const [mode, setMode] = useState<SignInMode>(initialMode);
  const [method, setMethod] = useState<Method>("username");
  const [values, setValues] = useState<Credentials>(emptyCredentials);
  const [pasted, setPasted] = useState("");
  const [busy, setBusy] = useState(false);
  const [resetOpen, setResetOpen] = useState(false);
  const [error, setError] = useState("");
  const githubChecked = useRef(false);

  const finish = (session: SessionReply) => completeSignIn(session, screenBaseUrl(), planId, onSignedIn);

  const signIn = async (username: string, password: string) => {
    const r = await requestToken(screenBaseUrl(), username, password, kLoginFailed);
    if (!r.ok) {
      setError(r.message);
      return;
    }
    await finish(r.value);
  };

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const submitCredentials = () => {
    if (mode === "signin") {
      const problem = signInProblem(values.username, values.password);
      if (problem) return setError(problem);
      void run(() => signIn(values.username, values.password));
      return;
    }
    const problem = registrationProblem(values.username, values.password, values.confirm, values.consent);
    if (problem) return setError(problem);
    void run(async () => {
      const r = await register(screenBaseUrl(), values.username, values.password, values.email, kRegistrationFailed);
      if (!r.ok) return setError(r.message);
      await signIn(values.username, values.password);
    });
  };

  // Back from GitHub in a browser: the fragment carries a code or an error.
  useEffect(() => {
    if (isDesktop || githubChecked.current) return;
    githubChecked.current = true;
    const back = readGithubReturn();
    if (!back) return;
    setMethod("github");
    if (back.error !== null) {
      setError(back.error);
      return;
    }
    const code = back.code;
    void run(async () => {
      const r = await githubExchange(screenBaseUrl(), code, kGithubFailed);
      if (!r.ok) return setError(r.message);
      await finish(r.value);
    });
  }, []);

  const continueWithGithub = () => {
    if (!values.consent) return setError(kConsentRequired);
    const requested = new URLSearchParams(window.location.search).get("redirect");
    const redirect = requested === null ? null : safeRedirectPath(requested);
    window.location.assign(githubStartUrl(screenBaseUrl(), { redirect }));
  };

  const openGithubInBrowser = () => {
    if (!values.consent) return setError(kConsentRequired);
    openExternal(githubStartUrl(screenBaseUrl(), null)).catch((e: unknown) => setError(couldNotOpenBrowser(errorText(e))));
  };

  const continueWithToken = () => {
    const token = pasted.trim();
    if (token === "") return setError(kPasteToken);
    void run(async () => {
      const r = await accountForToken(screenBaseUrl(), token, kInvalidToken);
      if (!r.ok) return setError(r.message);
      await finish(r.value);
    });
  };

  const chooseMode = (next: SignInMode) => {
    setMode(next);
    setError("");
    setValues((v) => (next === "register" ? { ...v, confirm: "" } : { ...v, email: "" }));
  };

  const chooseMethod = (next: Method) => {
    setMethod(next);
    setError("");
  };

  const plan = findPlan(planId);

  return (
    <div className="center-screen signin">
      <div className="brand">
        <Logo size={56} />
        <h1>Tovanix</h1>
        <p className="tagline">{kTagline}</p>
      </div>
      {plan && (
        <div className="plan-banner">
          <strong>You’re signing up for {plan.name}</strong>
          <span>
            {plan.price}
            {plan.period} · payment after you create your account
          </span>
        </div>
      )}
      <div className="card">
        {resetOpen ? (
          <PasswordResetRequest baseUrl={screenBaseUrl()} onClose={() => setResetOpen(false)} />
        ) : (
          <>
            {method === "username" && (
              <div className="switch" role="tablist" aria-label="Mode">
                <button type="button" role="tab" aria-selected={mode === "register"} onClick={() => chooseMode("register")}>
                  Register
                </button>
                <button type="button" role="tab" aria-selected={mode === "signin"} onClick={() => chooseMode("signin")}>
                  Sign In
                </button>
              </div>
            )}
            <div className="switch" role="tablist" aria-label="Method">
              <button type="button" role="tab" aria-selected={method === "username"} onClick={() => chooseMethod("username")}>
                Username &amp; Password
              </button>
              <button type="button" role="tab" aria-selected={method === "github"} onClick={() => chooseMethod("github")}>
                GitHub
              </button>
            </div>
            {method === "username" && (
              <CredentialsForm
                mode={mode}
                values={values}
                busy={busy}
                onChange={setValues}
                onSubmit={submitCredentials}
                onForgotPassword={() => {
                  setError("");
                  setResetOpen(true);
                }}
              />
            )}
            {method === "github" && !isDesktop && (
              <GithubBrowserSignIn
                consent={values.consent}
                exchanging={busy}
                onConsent={(consent) => setValues((v) => ({ ...v, consent }))}
                onContinue={continueWithGithub}
              />
            )}
            {method === "github" && isDesktop && (
              <GithubDesktopSignIn
                consent={values.consent}
                pasted={pasted}
                busy={busy}
                onConsent={(consent) => setValues((v) => ({ ...v, consent }))}
                onPasted={setPasted}
                onOpenBrowser={openGithubInBrowser}
                onContinue={continueWithToken}
              />
            )}
            {error && (
              <p className="form-error" role="alert">
                {error}
              </p>
            )}
          </>
        )}
      </div>
    </div>
  );
}
