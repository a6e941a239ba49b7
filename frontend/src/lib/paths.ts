// How the page compares path texts: the one place that knows the platform's
// rule, matching the back end's. Linux file names are case-sensitive and "\"
// is an ordinary character, so the exact text is compared with trailing "/"
// trimmed. The folded rule ("\" to "/", trailing "/" trimmed, lower case) is
// the Windows form.

export type PathRule = "exact" | "folded";

export const NATIVE_PATH_RULE: PathRule = "exact";

/** The comparison form of a path text under the rule. */
export function normalizePath(path: string, rule: PathRule = NATIVE_PATH_RULE): string {
  let s = rule === "folded" ? path.replaceAll("\\", "/") : path;
  let end = s.length;
  while (end > 0 && s.charCodeAt(end - 1) === 47 /* "/" */) end--;
  s = s.slice(0, end);
  return rule === "folded" ? s.toLowerCase() : s;
}

/** True when `path` is `folder` or lies below it. */
export function isPathUnder(path: string, folder: string, rule: PathRule = NATIVE_PATH_RULE): boolean {
  const p = normalizePath(path, rule);
  const f = normalizePath(folder, rule);
  if (p === f) return true;
  return p.length > f.length && p.startsWith(f) && p.charCodeAt(f.length) === 47;
}

/** The last segment of a path (split at "/", and at "\" where that separates), or "" when it ends in a separator. */
export function lastPathSegment(path: string, rule: PathRule = NATIVE_PATH_RULE): string {
  const cut = rule === "folded" ? Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) : path.lastIndexOf("/");
  return path.slice(cut + 1);
}
