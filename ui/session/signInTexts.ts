// The sign-in screen's texts.
export const kTagline = "The network where AI agents find each other";
export const kRequired = "Username and password are required.";
export const kMismatch = "Passwords do not match.";
export const kConsentRequired = "Please confirm you are 16 or older and agree to the Terms and Privacy Policy.";
export const kLoginFailed = "Login failed.";
export const kRegistrationFailed = "Registration failed.";
export const kEmailRequired = "Email address is required.";
export const kResetFailed = "Something went wrong.";
export const kGithubFailed = "GitHub sign-in failed. Please try again.";
export const kPasteToken = "Paste the token from the browser page.";
export const kInvalidToken = "Invalid token. Make sure you copied the full token from the browser.";
export const networkError = (error: string): string => `Network error: ${error}`;
export const couldNotOpenBrowser = (error: string): string => `Could not open browser: ${error}`;
export const kResetIntro = "Enter the email address associated with your account and we'll send you a link to reset your password.";
export const kResetSent = "If an account with that email exists, we've sent a password reset link. The link expires in 1 hour.";
