import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { installContextMenuGuard, installDragRegions, installKeyGuard } from "./shell/guards";
import "./index.css";

installKeyGuard();
installContextMenuGuard();
installDragRegions();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </StrictMode>,
  );
}
