import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { uninstallFakeTransports } from "./fakeTransport";

afterEach(() => {
  cleanup();
  uninstallFakeTransports();
});
