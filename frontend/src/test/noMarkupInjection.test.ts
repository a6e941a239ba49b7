import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";

// Texts from files (names, prompts, workflows) reach the page; they must
// only ever be rendered as text.
const FORBIDDEN = /\binnerHTML\b|dangerouslySetInnerHTML|insertAdjacentHTML|outerHTML\s*=|document\.write\b/;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && path !== __filename ? [path] : [];
  });
}

it("no source writes markup from text", () => {
  const all = sources(join(__dirname, ".."));
  expect(all.length).toBeGreaterThan(5);
  const offenders = all.filter((p) => FORBIDDEN.test(readFileSync(p, "utf8")));
  expect(offenders).toEqual([]);
});
