// The sidebar's pure part: the fixed kind and extension table, and how
// counts and names are read.
import type { ShownKind } from "../lib/mediaKinds";
import { lastPathSegment, normalizePath } from "../lib/paths";

export interface KindRow {
  kind: ShownKind;
  label: string;
  extensions: readonly string[];
}

/**
 * The media section, in display order. Fixed in the page, not read from the
 * catalog: wmv, flv, opus and csv files are cataloged but have no row.
 */
export const kindExtensions: readonly KindRow[] = [
  { kind: "image", label: "画像 (Image)", extensions: ["png", "jpg", "jpeg", "webp", "gif", "bmp", "avif"] },
  { kind: "video", label: "動画 (Video)", extensions: ["mp4", "webm", "mov", "mkv", "avi"] },
  { kind: "audio", label: "音声 (Audio)", extensions: ["mp3", "wav", "flac", "ogg", "m4a", "aac"] },
  { kind: "text", label: "テキスト (Text)", extensions: ["txt", "json", "yaml", "yml", "md", "log"] },
];

/** Extension counts keyed by lower-case extension; "PNG" and "png" rows add up. */
export function mergeExtensionCounts(pairs: readonly (readonly [string, number])[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const pair of pairs) {
    if (!Array.isArray(pair) || typeof pair[0] !== "string" || typeof pair[1] !== "number") continue;
    const key = pair[0].toLowerCase();
    out.set(key, (out.get(key) ?? 0) + pair[1]);
  }
  return out;
}

/** The extension rows of a kind: those with items, and selected ones even without. */
export function visibleExtensionRows(
  row: KindRow,
  counts: ReadonlyMap<string, number>,
  selected: ReadonlySet<string> | null,
): { extension: string; count: number; selected: boolean }[] {
  const out: { extension: string; count: number; selected: boolean }[] = [];
  for (const extension of row.extensions) {
    const count = counts.get(extension) ?? 0;
    const isSelected = selected?.has(extension) ?? false;
    if (count === 0 && !isSelected) continue;
    out.push({ extension, count, selected: isSelected });
  }
  return out;
}

/** A folder's display name: its last path segment, or the whole path when that is empty. */
export function folderName(path: string): string {
  return lastPathSegment(path) || path;
}

/** A subfolder row's name: its path below the parent, or its last segment when it does not lie below. */
export function relativeSubfolderName(parentPath: string, subPath: string): string {
  const parent = normalizePath(parentPath);
  const sub = normalizePath(subPath);
  if (sub.startsWith(parent)) {
    const rest = sub.slice(parent.length);
    return rest.startsWith("/") ? rest.slice(1) : rest;
  }
  return folderName(subPath);
}

/** Left inset of a subfolder row, px: 8 per level, at most 36, plus 4. */
export function subfolderIndent(depth: number): number {
  return Math.min(depth * 8, 36) + 4;
}
