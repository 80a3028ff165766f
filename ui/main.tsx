import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RootChoice } from "./web/RootChoice.tsx";
import "./app/styles.css";

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <RootChoice />
    </StrictMode>,
  );
}
