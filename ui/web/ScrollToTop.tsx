import { useEffect } from "react";
import { useLocation } from "react-router";

// After every change of path the window scrolls to the top.
export function ScrollToTop() {
  const { pathname } = useLocation();
  useEffect(() => {
    window.scrollTo(0, 0);
  }, [pathname]);
  return null;
}
