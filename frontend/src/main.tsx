import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { startReads, whenAnswered } from "./app/startup";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { installContextMenuGuard, installDragRegions, installKeyGuard } from "./shell/guards";
import "./index.css";

// The first reads go out before anything else, so their answers are in for the first frame.
const startup = startReads();

installKeyGuard();
installContextMenuGuard();
installDragRegions();

// A back end slow to answer gets an empty window drawn rather than none; the hooks then wait for the reads.
const FIRST_FRAME_WAIT_MS = 1000;

const root = document.getElementById("root");
if (root) {
  void whenAnswered(startup, FIRST_FRAME_WAIT_MS).then(() =>
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary>
          <App startup={startup} />
        </ErrorBoundary>
      </StrictMode>,
    ),
  );
}
