// The gallery's own narrowing of the list App hands it: by the selected
// extensions and by its date filter.
import { itemDate } from "../lib/itemDate";
import type { DateFilter, MediaItem } from "../types";

/** Counts by lower-cased extension, largest first; used until the catalogue's counts arrive. */
export function countExtensions(items: readonly MediaItem[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const item of items) {
    const ext = (item.extension ?? "").toLowerCase();
    if (ext) counts.set(ext, (counts.get(ext) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1]);
}

export function matchesDateFilter(item: MediaItem, filter: DateFilter): boolean {
  const d = itemDate(item);
  if (!d || Number.isNaN(d.getTime())) return false;
  if (d.getFullYear() !== filter.year || d.getMonth() + 1 !== filter.month) return false;
  return filter.type === "month" || d.getDate() === filter.day;
}

/**
 * A selection of every known extension narrows nothing (the sizes alone
 * are compared); any other selection keeps only its extensions.
 */
export function narrowItems(
  items: MediaItem[],
  selectedExtensions: ReadonlySet<string> | null | undefined,
  extensionCount: number,
  dateFilter: DateFilter | null,
): MediaItem[] {
  let out = items;
  if (selectedExtensions && selectedExtensions.size !== extensionCount) {
    if (selectedExtensions.size === 0) out = [];
    else {
      const wanted = new Set([...selectedExtensions].map((e) => e.toLowerCase()));
      out = out.filter((i) => wanted.has((i.extension ?? "").toLowerCase()));
    }
  }
  if (dateFilter && (dateFilter.type === "month" || dateFilter.type === "day")) {
    out = out.filter((i) => matchesDateFilter(i, dateFilter));
  }
  return out;
}
