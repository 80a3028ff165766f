export const kLoadingText = "Loading…";

// A centred pulsing "Loading…".
export function LoadingScreen() {
  return (
    <div className="center-screen">
      <p className="pulse" role="status">
        {kLoadingText}
      </p>
    </div>
  );
}
