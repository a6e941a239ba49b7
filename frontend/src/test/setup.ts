import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { uninstallFakeTransports } from "./fakeTransport";

// A loaded machine can take longer than a second for a debounce and a
// render; waits give up later, and nothing passes that would not otherwise.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  uninstallFakeTransports();
});
