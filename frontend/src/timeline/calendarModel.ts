// The calendar's pure part: items per day and month, the month grid, month
// navigation and the date filters it produces.
import { itemTimeMs } from "../lib/itemDate";
import type { DateFilter, MediaItem } from "../types";
import { LocalDayReader, localDate } from "./localDay";

export interface YearMonth {
  year: number;
  /** 1 to 12. */
  month: number;
}

export interface CalendarCounts {
  /** `dayKey` -> items on that local day. */
  dateCounts: Map<number, number>;
  /** `monthKey` -> items in that month. */
  monthCounts: Map<number, number>;
  /** The month of the first dated item, else the month the counts were made in. */
  fallbackMonth: YearMonth;
}

/** Count keys: numbers rather than texts, which a list of 100,000 items would build one each. */
export const monthKey = (year: number, month: number): number => year * 100 + month;
export const dayKey = (year: number, month: number, day: number): number => monthKey(year, month) * 100 + day;

/** Counts the items per local day and month (no year bound); items without a date are skipped. */
export function countCalendarDates(
  items: readonly Pick<MediaItem, "created_at" | "modified_at">[],
  now: Date = new Date(),
): CalendarCounts {
  const dateCounts = new Map<number, number>();
  const monthCounts = new Map<number, number>();
  const reader = new LocalDayReader();
  let fallbackMonth: YearMonth | null = null;
  // Items of one day usually come together: count the run, then add it once.
  let run = 0;
  let runYear = 0;
  let runMonth = 0;
  let runDay = 0;
  const flush = () => {
    if (run === 0) return;
    const dk = dayKey(runYear, runMonth, runDay);
    dateCounts.set(dk, (dateCounts.get(dk) ?? 0) + run);
    const mk = monthKey(runYear, runMonth);
    monthCounts.set(mk, (monthCounts.get(mk) ?? 0) + run);
    run = 0;
  };
  for (const item of items) {
    const ms = itemTimeMs(item);
    if (ms === null) continue;
    const seen = reader.read(ms);
    if (seen === 0) continue;
    if (seen === 2) {
      flush();
      runYear = reader.year;
      runMonth = reader.month;
      runDay = reader.day;
      if (!fallbackMonth) fallbackMonth = { year: runYear, month: runMonth };
    }
    run++;
  }
  flush();
  return {
    dateCounts,
    monthCounts,
    fallbackMonth: fallbackMonth ?? { year: now.getFullYear(), month: now.getMonth() + 1 },
  };
}

/** The month the calendar opens on: the active filter's, else the visible date's, else the fallback. */
export function initialCalendarMonth(
  currentFilter: DateFilter | null | undefined,
  visibleDate: Date | null | undefined,
  fallback: YearMonth,
): YearMonth {
  if (currentFilter) return { year: currentFilter.year, month: currentFilter.month };
  if (visibleDate && !Number.isNaN(visibleDate.getTime())) {
    return { year: visibleDate.getFullYear(), month: visibleDate.getMonth() + 1 };
  }
  return fallback;
}

/** The month `delta` months away, across year ends, without limits. */
export function shiftMonth({ year, month }: YearMonth, delta: number): YearMonth {
  const index = year * 12 + (month - 1) + delta;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

/** The month grid, weeks from Sunday: null for each leading empty cell, then the days 1 to the month's length. */
export function calendarCells(year: number, month: number): (number | null)[] {
  const leading = localDate(year, month, 1).getDay();
  const length = localDate(year, month + 1, 0).getDate();
  const cells: (number | null)[] = new Array<null>(leading).fill(null);
  for (let day = 1; day <= length; day++) cells.push(day);
  return cells;
}

const pad2 = (v: number): string => String(v).padStart(2, "0");

export function monthFilter(year: number, month: number): DateFilter {
  return { type: "month", year, month, label: `${year}年${month}月` };
}

export function dayFilter(year: number, month: number, day: number): DateFilter {
  return { type: "day", year, month, day, label: `${year}/${pad2(month)}/${pad2(day)}` };
}

/** "3日: 1,234件": a day cell's tooltip, the count grouped by the locale. */
export function dayTooltip(day: number, count: number): string {
  return `${day}日: ${count.toLocaleString()}件`;
}
