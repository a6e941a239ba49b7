import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  calendarCells,
  countCalendarDates,
  dayFilter,
  dayKey,
  dayTooltip,
  initialCalendarMonth,
  monthFilter,
  monthKey,
  shiftMonth,
} from "./calendarModel";

const at = (year: number, month: number, day: number, hour = 12, minute = 0) =>
  new Date(year, month - 1, day, hour, minute).getTime() / 1000;
const item = (created_at: number, modified_at = 0) => ({ created_at, modified_at });

describe("calendar counts", () => {
  it("counts per local day and month in any order, without a year bound, skipping undated items", () => {
    const counts = countCalendarDates([
      item(0),
      item(at(2024, 5, 3, 8)),
      item(at(2024, 5, 3, 23, 59)),
      item(at(1975, 2, 1)),
      item(at(2024, 5, 4, 0, 0)),
      item(at(2024, 5, 3, 0, 0) * 1000), // milliseconds
      item(0, at(2024, 4, 30)), // created_at 0: judged by modified_at
    ]);
    expect(counts.dateCounts).toEqual(
      new Map([
        [dayKey(2024, 5, 3), 3],
        [dayKey(1975, 2, 1), 1],
        [dayKey(2024, 5, 4), 1],
        [dayKey(2024, 4, 30), 1],
      ]),
    );
    expect(counts.monthCounts).toEqual(
      new Map([
        [monthKey(2024, 5), 4],
        [monthKey(1975, 2), 1],
        [monthKey(2024, 4), 1],
      ]),
    );
    expect(counts.fallbackMonth).toEqual({ year: 2024, month: 5 });
  });

  it("falls back to the current month when nothing has a date", () => {
    const counts = countCalendarDates([item(0)], new Date(2031, 8, 9));
    expect(counts.dateCounts.size).toBe(0);
    expect(counts.fallbackMonth).toEqual({ year: 2031, month: 9 });
  });

  describe("on a day of 23 hours", () => {
    const saved = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = "America/New_York";
    });
    afterAll(() => {
      process.env.TZ = saved;
    });

    it("keeps the hours after the clock change on their own day", () => {
      // 2024-03-10 lasts 23 hours in New York.
      const list = [0, 1, 3, 12, 23].map((h) => item(at(2024, 3, 10, h, 30)));
      list.push(item(at(2024, 3, 11, 0, 10)));
      const counts = countCalendarDates(list);
      expect([...counts.dateCounts]).toEqual([
        [dayKey(2024, 3, 10), 5],
        [dayKey(2024, 3, 11), 1],
      ]);
    });
  });
});

describe("calendar grid", () => {
  it.each([
    { year: 2024, month: 6, leading: 6, days: 30 }, // starts on a Saturday
    { year: 2024, month: 9, leading: 0, days: 30 }, // starts on a Sunday
    { year: 2024, month: 2, leading: 4, days: 29 },
    { year: 2023, month: 2, leading: 3, days: 28 },
  ])("$year/$month: $leading empty cells, $days days", ({ year, month, leading, days }) => {
    const cells = calendarCells(year, month);
    expect(cells.slice(0, leading).every((c) => c === null)).toBe(true);
    expect(cells.slice(leading)).toEqual(Array.from({ length: days }, (_, i) => i + 1));
  });

  it.each([
    [{ year: 2024, month: 1 }, -1, { year: 2023, month: 12 }],
    [{ year: 2024, month: 12 }, 1, { year: 2025, month: 1 }],
    [{ year: 2024, month: 5 }, -17, { year: 2022, month: 12 }],
  ])("shifts %o by %d", (from, delta, to) => {
    expect(shiftMonth(from, delta)).toEqual(to);
  });

  it("opens on the filter's month, else the visible date's, else the fallback", () => {
    const fallback = { year: 2020, month: 1 };
    const visible = new Date(2022, 10, 5);
    expect(initialCalendarMonth(dayFilter(2024, 5, 3), visible, fallback)).toEqual({ year: 2024, month: 5 });
    expect(initialCalendarMonth(null, visible, fallback)).toEqual({ year: 2022, month: 11 });
    expect(initialCalendarMonth(null, null, fallback)).toBe(fallback);
  });
});

describe("date filters", () => {
  it("label months without and days with leading zeros", () => {
    expect(monthFilter(2024, 5)).toEqual({ type: "month", year: 2024, month: 5, label: "2024年5月" });
    expect(dayFilter(2024, 5, 3)).toEqual({ type: "day", year: 2024, month: 5, day: 3, label: "2024/05/03" });
    expect(dayFilter(2024, 11, 28).label).toBe("2024/11/28");
    expect(dayTooltip(3, 1234)).toBe("3日: 1,234件");
  });
});
