// The gallery header's texts: the title, the active-filter chips and the
// date range of what is rendered.
import { itemDate } from "../lib/itemDate";
import { kindLook } from "../lib/mediaKinds";
import { lastPathSegment } from "../lib/paths";
import type { MediaItem, TempFolder } from "../types";

export interface TitleInput {
  selectedTempFolder: string | null;
  selectedFolder: string | null;
  tempFolders: readonly TempFolder[];
  onlyFavorites: boolean;
  onlyWithMetadata: boolean;
  onlyWithoutMetadata: boolean;
  selectedMediaTypes: ReadonlySet<string> | null;
}

export function galleryTitle(s: TitleInput): string {
  if (s.selectedTempFolder) {
    const listed = s.tempFolders.find((f) => f.path === s.selectedTempFolder);
    return "⚡ 一時: " + (listed ? listed.name : lastPathSegment(s.selectedTempFolder));
  }
  if (s.selectedFolder) return lastPathSegment(s.selectedFolder) || s.selectedFolder;
  if (s.onlyFavorites) return "お気に入り";
  if (s.onlyWithMetadata) return "AIメタデータあり";
  if (s.onlyWithoutMetadata) return "メタデータなし";
  const kinds = s.selectedMediaTypes ? [...s.selectedMediaTypes] : [];
  if (kinds.length === 1) return kindLook(kinds[0])?.name ?? "メディア";
  if (kinds.length >= 2) return `複合メディア (${kinds.length}種)`;
  return "ギャラリー (すべて)";
}

export type ChipKind = "query" | "folder" | "temp_folder" | "media" | "ext" | "favorites" | "with_metadata" | "without_metadata";

/** A chip before App attaches its remove action. */
export interface ChipSpec {
  id: string;
  kind: ChipKind;
  label: string;
  /** The media kind or extension the chip stands for. */
  value?: string;
}

export interface ChipInput extends TitleInput {
  debouncedQuery: string;
  selectedExtensions: ReadonlySet<string> | null;
}

export function activeFilterChips(s: ChipInput): ChipSpec[] {
  const chips: ChipSpec[] = [];
  const query = s.debouncedQuery.trim();
  if (query) chips.push({ id: "query", kind: "query", label: `"${query}"` });
  if (s.selectedFolder) {
    chips.push({ id: "folder", kind: "folder", label: lastPathSegment(s.selectedFolder) || s.selectedFolder });
  }
  if (s.selectedTempFolder) {
    const listed = s.tempFolders.find((f) => f.path === s.selectedTempFolder);
    chips.push({ id: "temp_folder", kind: "temp_folder", label: listed ? `一時: ${listed.name}` : "一時: フォルダ" });
  }
  for (const kind of s.selectedMediaTypes ?? []) {
    chips.push({ id: `media-${kind}`, kind: "media", label: kindLook(kind)?.name ?? kind, value: kind });
  }
  for (const ext of s.selectedExtensions ?? []) {
    chips.push({ id: `ext-${ext}`, kind: "ext", label: `.${ext}`, value: ext });
  }
  if (s.onlyFavorites) chips.push({ id: "favorites", kind: "favorites", label: "お気に入り" });
  if (s.onlyWithMetadata) chips.push({ id: "with_metadata", kind: "with_metadata", label: "メタデータあり" });
  if (s.onlyWithoutMetadata) chips.push({ id: "without_metadata", kind: "without_metadata", label: "メタデータなし" });
  return chips;
}

const ymd = (d: Date) => `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()}`;

/** The span of item dates among the rendered entries, or null when none has a date. */
export function dateRangeText(items: readonly Pick<MediaItem, "created_at" | "modified_at">[]): string | null {
  let lo = Infinity;
  let hi = -Infinity;
  for (const item of items) {
    const d = itemDate(item);
    if (!d) continue;
    const t = d.getTime();
    if (Number.isNaN(t)) continue;
    if (t < lo) lo = t;
    if (t > hi) hi = t;
  }
  if (lo === Infinity) return null;
  const first = new Date(lo);
  const last = new Date(hi);
  const a = ymd(first);
  const b = ymd(last);
  if (a === b) return a;
  if (first.getFullYear() === last.getFullYear()) return `${a} - ${last.getMonth() + 1}/${last.getDate()}`;
  return `${a} - ${b}`;
}
