import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RootChoice } from "./web/RootChoice.tsx";
import { keepStillWhenInactive } from "./platform/windowActivity.ts";
import "./app/styles.css";

keepStillWhenInactive();
const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <RootChoice />
    </StrictMode>,
  );
}
