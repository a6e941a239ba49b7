import { isInShell } from "./transport";

/**
 * The URL from which the web view loads a local file: the loopback media
 * server's base followed by the whole path as one percent-encoded segment.
 * Outside the shell the path itself; the empty text for an empty path.
 */
export function toAssetUrl(path: string | null | undefined): string {
  if (!path) return "";
  if (!isInShell()) return path;
  const base = window.__TESSARY__?.mediaBase;
  if (typeof base !== "string" || base === "") return path;
  return base + encodeURIComponent(path);
}
