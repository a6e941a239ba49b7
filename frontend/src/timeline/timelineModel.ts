// The timeline's pure part: item dates, year and month markers along the
// list, the scroll ratio and the date text at a position.
import { itemTimeMs } from "../lib/itemDate";
import type { MediaItem } from "../types";
import { LocalDayReader } from "./localDay";

/** The timeline ignores dates before this year (cameras with unset clocks, broken headers). */
export const FIRST_TIMELINE_YEAR = 1980;

/** Month markers this close to the list's oldest end are dropped: the end of the strip says it already. */
const OLDEST_END_MARGIN = 0.015;

export interface YearMarker {
  year: number;
  ratio: number;
}

export interface MonthMarker {
  year: number;
  /** 1 to 12. */
  month: number;
  ratio: number;
}

export interface TimelineModel {
  /** The timeline date of every item in list order, epoch ms; NaN where there is none. */
  times: Float64Array;
  yearMarkers: YearMarker[];
  monthMarkers: MonthMarker[];
}

/** The item's date as the timeline reads it: the shared item-date rule, nothing before 1980. */
export function itemDate(item: Pick<MediaItem, "created_at" | "modified_at">): Date | null {
  const ms = itemTimeMs(item);
  if (ms === null) return null;
  const d = new Date(ms);
  if (Number.isNaN(d.getTime()) || d.getFullYear() < FIRST_TIMELINE_YEAR) return null;
  return d;
}

/** "2024年5月3日" in local time; the empty text for no date. */
export function formatJapaneseDate(date: Date | null | undefined): string {
  if (!date || Number.isNaN(date.getTime())) return "";
  return `${date.getFullYear()}年${date.getMonth() + 1}月${date.getDate()}日`;
}

/**
 * One pass over the list: every item's date and the markers where the month
 * changes between neighbours. In a list sorted by date each year boundary is
 * labelled with the newer year and every other month change gets a dot.
 */
export function buildTimelineModel(items: readonly Pick<MediaItem, "created_at" | "modified_at">[]): TimelineModel {
  const n = items.length;
  const times = new Float64Array(n);
  // Month number (year * 12 + month - 1) of every item, -1 where there is no date.
  const months = new Int32Array(n);
  const reader = new LocalDayReader();
  let first = -1;
  let last = -1;
  let earliestYear = Infinity;
  for (let i = 0; i < n; i++) {
    const ms = itemTimeMs(items[i]);
    if (ms === null || reader.read(ms) === 0 || reader.year < FIRST_TIMELINE_YEAR) {
      times[i] = NaN;
      months[i] = -1;
      continue;
    }
    times[i] = ms;
    months[i] = reader.year * 12 + reader.month - 1;
    if (first < 0) first = i;
    last = i;
    if (reader.year < earliestYear) earliestYear = reader.year;
  }

  const yearMarkers: YearMarker[] = [];
  const monthMarkers: MonthMarker[] = [];
  if (n === 0) return { times, yearMarkers, monthMarkers };

  // Only the first and the last dated item decide the direction; no date at all counts as newest first.
  const descending = first < 0 || times[first] >= times[last];
  const span = Math.max(1, n - 1);
  for (let i = 0; i + 1 < n; i++) {
    const a = months[i];
    const b = months[i + 1];
    if (a < 0 || b < 0 || a === b) continue;
    // The boundary is named by its newer side in a date-sorted list.
    const named = descending ? a : b;
    const ratio = (descending ? i : i + 1) / span;
    const year = Math.floor(named / 12);
    const month = (named % 12) + 1;
    if (month === 1 && year !== earliestYear) {
      yearMarkers.push({ year, ratio });
    } else if (descending ? ratio < 1 - OLDEST_END_MARGIN : ratio > OLDEST_END_MARGIN) {
      monthMarkers.push({ year, month, ratio });
    }
  }
  // i only grows, so both lists are already in ratio order.
  return { times, yearMarkers, monthMarkers };
}

/**
 * Markers closer than 1/steps of the track draw on the same spot; keep one
 * per spot (the later, which is drawn on top) so a list sorted by name, whose
 * dates jump at nearly every item, draws at most `steps` of each.
 */
export function thinMarkers<T extends { ratio: number }>(markers: readonly T[], steps: number): T[] {
  const out: T[] = [];
  let lastSpot = -1;
  for (const m of markers) {
    const spot = Math.round(m.ratio * steps);
    if (spot === lastSpot) out[out.length - 1] = m;
    else out.push(m);
    lastSpot = spot;
  }
  return out;
}

export const clamp01 = (v: number): number => (v < 0 ? 0 : v > 1 ? 1 : v);

/** The furthest the container can scroll, never below 1 so ratios stay finite. */
/** The timeline stands beside the gallery only when the list is taller than its window. */
export function isTimelineShown(totalHeight: number, containerHeight: number): boolean {
  return totalHeight > containerHeight;
}

export function maxScrollOf(totalHeight: number, containerHeight: number): number {
  return Math.max(1, totalHeight - containerHeight);
}

/** Where the scroll position lies along the list, 0 to 1. */
export function scrollRatio(scrollTop: number, totalHeight: number, containerHeight: number): number {
  return clamp01(scrollTop / maxScrollOf(totalHeight, containerHeight));
}

/** The item index at a ratio along a list of n items. */
export function indexAtRatio(ratio: number, n: number): number {
  if (n <= 0) return 0;
  const i = Math.floor(ratio * (n - 1));
  return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
}

/** The date text of the item at a ratio; empty for an empty list or an item without a date. */
export function labelAtRatio(times: Float64Array, ratio: number): string {
  if (times.length === 0) return "";
  const ms = times[indexAtRatio(ratio, times.length)];
  return Number.isNaN(ms) ? "" : formatJapaneseDate(new Date(ms));
}
