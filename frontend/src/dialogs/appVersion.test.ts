import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, it } from "vitest";
import { APP_VERSION } from "./appVersion";

// Tests run from frontend/; the program's sources lie beside it.
const read = (path: string) => readFileSync(resolve(process.cwd(), "..", path), "utf8");
const configured = /project\(tessary VERSION (\S+)/.exec(read("CMakeLists.txt"))?.[1];

it("matches the program's configured version", () => {
  expect(configured).toBe(APP_VERSION);
});

it("the shell tells the web view the same version", () => {
  const parts = /webkit_application_info_set_version\(\w+, (\d+), (\d+), (\d+)\)/.exec(read("src/shell/shell.cpp"));
  expect(parts?.slice(1).join(".")).toBe(configured);
});
