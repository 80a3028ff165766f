// Whether the page may move: nothing animates while the window is hidden or
// in the background, so an app left open all day costs no processor time.
// The root element carries `data-motion="still"` then, which the styles read.

export const kMotionAttribute = "data-motion";
export const kStill = "still";

export interface WindowActivity {
  visible: boolean;
  focused: boolean;
}

export const mayMove = (activity: WindowActivity): boolean => activity.visible && activity.focused;

// Follows the window's visibility and focus from now on; answers a function that stops.
export function keepStillWhenInactive(doc: Document = document, win: Window = window): () => void {
  const activity: WindowActivity = { visible: doc.visibilityState === "visible", focused: doc.hasFocus() };
  const apply = (): void => {
    if (mayMove(activity)) doc.documentElement.removeAttribute(kMotionAttribute);
    else doc.documentElement.setAttribute(kMotionAttribute, kStill);
  };
  const onVisibility = (): void => {
    activity.visible = doc.visibilityState === "visible";
    apply();
  };
  // A window's blur comes before the document has lost focus, so the event itself tells.
  const onFocus = (): void => {
    activity.focused = true;
    apply();
  };
  const onBlur = (): void => {
    activity.focused = false;
    apply();
  };
  apply();
  doc.addEventListener("visibilitychange", onVisibility);
  win.addEventListener("focus", onFocus);
  win.addEventListener("blur", onBlur);
  return () => {
    doc.removeEventListener("visibilitychange", onVisibility);
    win.removeEventListener("focus", onFocus);
    win.removeEventListener("blur", onBlur);
    doc.documentElement.removeAttribute(kMotionAttribute);
  };
}
