// The gallery header's texts: the title and the date range of what is
// rendered. The chips come from the filter table.
import { FILTER_ENTRIES } from "../lib/filterEntries";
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
  // The first switch that is on names the list, as its sidebar entry does.
  const flag = FILTER_ENTRIES.find((e) => e.flag && s[e.flag]);
  if (flag?.sidebar) return flag.sidebar.label;
  const kinds = s.selectedMediaTypes ? [...s.selectedMediaTypes] : [];
  if (kinds.length === 1) return kindLook(kinds[0])?.name ?? "メディア";
  if (kinds.length >= 2) return `複合メディア (${kinds.length}種)`;
  return "ギャラリー (すべて)";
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
