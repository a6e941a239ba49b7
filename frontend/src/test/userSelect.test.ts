import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, it } from "vitest";

// WebKitGTK knows only the prefixed `-webkit-user-select` (and jsdom accepts
// either), so a rule that allows or forbids selection with one form alone
// does nothing in the real window. Every such rule carries both, alike.

function styleSheets(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return styleSheets(path);
    return name.endsWith(".css") ? [path] : [];
  });
}

/** Each rule's selector with its `user-select` values by form; rules without one are left out. */
export function selectionRules(css: string): { selector: string; plain?: string; prefixed?: string }[] {
  const found: { selector: string; plain?: string; prefixed?: string }[] = [];
  const withoutComments = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const m of withoutComments.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const rule: { selector: string; plain?: string; prefixed?: string } = { selector: m[1].trim() };
    for (const d of m[2].matchAll(/(-webkit-)?user-select\s*:\s*([^;]+?)\s*(?:;|$)/g)) {
      if (d[1]) rule.prefixed = d[2];
      else rule.plain = d[2];
    }
    if (rule.plain !== undefined || rule.prefixed !== undefined) found.push(rule);
  }
  return found;
}

it("reads both forms from a rule, and none from a rule without them", () => {
  expect(selectionRules(".a { color: red; -webkit-user-select: text; user-select: text }\n.b { color: blue; }")).toEqual([
    { selector: ".a", plain: "text", prefixed: "text" },
  ]);
  expect(selectionRules("@media (x) { .c { user-select: none; } }")).toEqual([{ selector: ".c", plain: "none" }]);
});

it("every rule that allows or forbids selection carries both forms with one value", () => {
  const root = join(__dirname, "..");
  const sheets = styleSheets(root);
  expect(sheets.length).toBeGreaterThan(5);
  const rules = sheets.flatMap((p) => selectionRules(readFileSync(p, "utf8")).map((r) => ({ sheet: relative(root, p), ...r })));
  expect(rules.some((r) => r.plain === "text")).toBe(true);
  expect(rules.filter((r) => r.plain !== r.prefixed)).toEqual([]);
});
