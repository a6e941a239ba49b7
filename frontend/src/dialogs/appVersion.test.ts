import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, it } from "vitest";
import { APP_VERSION } from "./appVersion";

it("matches the program's configured version", () => {
  // Tests run from frontend/; the program's version is set beside it.
  const cmake = readFileSync(resolve(process.cwd(), "../CMakeLists.txt"), "utf8");
  const configured = /project\(tessary VERSION (\S+)/.exec(cmake);
  expect(configured?.[1]).toBe(APP_VERSION);
});
