import { describe, expect, it } from "vitest";
import {
  buildTimelineModel,
  formatJapaneseDate,
  indexAtRatio,
  itemDate,
  labelAtRatio,
  scrollRatio,
  thinMarkers,
} from "./timelineModel";

/** An item created at local noon of the given day (seconds, as the catalog stores them). */
const on = (year: number, month: number, day = 15, hour = 12) => ({
  created_at: new Date(year, month - 1, day, hour).getTime() / 1000,
  modified_at: 0,
});
const times = (count: number, year: number, month: number) => Array.from({ length: count }, () => on(year, month));

describe("timeline markers", () => {
  const nov23ToFeb24 = [
    ...times(3, 2024, 2),
    ...times(3, 2024, 1),
    ...times(3, 2023, 12),
    ...times(3, 2023, 11),
  ];

  it.each([
    {
      name: "newest first: each boundary at the last item of the newer month",
      items: nov23ToFeb24,
      years: [{ year: 2024, ratio: 5 / 11 }],
      months: [
        { year: 2024, month: 2, ratio: 2 / 11 },
        { year: 2023, month: 12, ratio: 8 / 11 },
      ],
    },
    {
      name: "oldest first: each boundary at the first item of the newer month",
      items: [...nov23ToFeb24].reverse(),
      years: [{ year: 2024, ratio: 6 / 11 }],
      months: [
        { year: 2023, month: 12, ratio: 3 / 11 },
        { year: 2024, month: 2, ratio: 9 / 11 },
      ],
    },
    {
      name: "newest first: a dot at the oldest end is dropped, a year label is kept",
      items: [...times(99, 2025, 1), on(2024, 12), ...[]],
      years: [{ year: 2025, ratio: 98 / 99 }],
      months: [],
    },
    {
      name: "newest first: a month dot at ratio >= 0.985 is dropped",
      items: [...times(99, 2024, 3), on(2024, 2)],
      years: [],
      months: [],
    },
    {
      name: "oldest first: a month dot at ratio <= 0.015 is dropped",
      items: [on(2024, 2), ...times(99, 2024, 3)],
      years: [],
      months: [],
    },
    {
      name: "first and last of the same date count as newest first; January of the earliest year is a dot",
      items: [on(2023, 1), on(2023, 3), on(2023, 1)],
      years: [],
      months: [
        { year: 2023, month: 1, ratio: 0 },
        { year: 2023, month: 3, ratio: 0.5 },
      ],
    },
    {
      name: "dates before 1980 are ignored and do not set the earliest year",
      items: [...times(2, 2024, 1), on(1975, 6), ...times(2, 2023, 12)],
      years: [],
      months: [],
    },
    {
      name: "one item: no markers",
      items: [on(2024, 5)],
      years: [],
      months: [],
    },
    {
      name: "no dated item: no markers",
      items: [{ created_at: 0, modified_at: 0 }, { created_at: -5, modified_at: 0 }],
      years: [],
      months: [],
    },
  ])("$name", ({ items, years, months }) => {
    const model = buildTimelineModel(items);
    expect(model.yearMarkers).toEqual(years.map((m) => ({ ...m, ratio: expect.closeTo(m.ratio, 10) })));
    expect(model.monthMarkers).toEqual(months.map((m) => ({ ...m, ratio: expect.closeTo(m.ratio, 10) })));
  });

  it("takes modified_at when created_at is 0 and reads milliseconds above 10^10", () => {
    const ms = new Date(2022, 6, 4, 9).getTime();
    const model = buildTimelineModel([
      { created_at: 0, modified_at: ms / 1000 },
      { created_at: ms, modified_at: 0 },
      { created_at: new Date(1975, 0, 1).getTime() / 1000, modified_at: 0 },
    ]);
    expect([...model.times]).toEqual([ms, ms, NaN]);
    expect(formatJapaneseDate(itemDate({ created_at: ms, modified_at: 0 }))).toBe("2022年7月4日");
    expect(itemDate({ created_at: new Date(1979, 11, 31).getTime() / 1000, modified_at: 0 })).toBeNull();
  });
});

describe("position along the list", () => {
  it.each([
    [0, 1000, 400, 0],
    [300, 1000, 400, 0.5],
    [900, 1000, 400, 1],
    [-20, 1000, 400, 0],
    [10, 400, 400, 1], // nothing to scroll: maxScroll is 1
  ])("scrollTop %d of %d in %d gives ratio %d", (top, total, height, ratio) => {
    expect(scrollRatio(top, total, height)).toBe(ratio);
  });

  it("picks floor(ratio × (n − 1)) and labels it", () => {
    expect([0, 0.49, 0.5, 1, 1.2].map((r) => indexAtRatio(r, 3))).toEqual([0, 0, 1, 2, 2]);
    const model = buildTimelineModel([on(2024, 5, 3), { created_at: 0, modified_at: 0 }, on(1975, 1)]);
    expect(labelAtRatio(model.times, 0)).toBe("2024年5月3日");
    expect(labelAtRatio(model.times, 0.5)).toBe("");
    expect(labelAtRatio(model.times, 1)).toBe("");
    expect(labelAtRatio(new Float64Array(0), 0.5)).toBe("");
  });
});

describe("thinMarkers", () => {
  it("keeps the later of markers that fall on the same spot", () => {
    const m = [0, 0.0001, 0.3, 0.30001, 0.6].map((ratio, i) => ({ ratio, i }));
    expect(thinMarkers(m, 1000).map((x) => x.i)).toEqual([1, 3, 4]);
  });
});
