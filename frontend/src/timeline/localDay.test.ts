import { afterAll, describe, expect, it } from "vitest";
import { LocalDayReader } from "./localDay";

const savedZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = savedZone;
});

/** Times around every local midnight and every offset change of a zone over a few years, and random ones. */
function probeTimes(): number[] {
  const out: number[] = [];
  const start = Date.UTC(1979, 11, 25);
  const end = Date.UTC(1983, 1, 1);
  for (let t = start; t < end; t += 3_600_000) {
    const local = new Date(t);
    // Around local midnight: the minute before, at, and after.
    if (local.getHours() === 0) {
      const midnight = new Date(local.getFullYear(), local.getMonth(), local.getDate()).getTime();
      out.push(midnight - 60_000, midnight - 1, midnight, midnight + 1);
    }
    // Around offset changes.
    if (new Date(t).getTimezoneOffset() !== new Date(t + 3_600_000).getTimezoneOffset()) {
      for (let d = -90; d <= 90; d += 15) out.push(t + d * 60_000);
    }
  }
  let seed = 12345;
  for (let i = 0; i < 3000; i++) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    out.push(Date.UTC(1960, 0, 1) + (seed / 2 ** 31) * 2.5e12);
  }
  // In date order and shuffled, so the reader's memory of the last day is used both ways.
  return [...out, ...out.slice().reverse().filter((_, i) => i % 3 === 0)];
}

describe("LocalDayReader", () => {
  it.each(["UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe", "Pacific/Apia"])(
    "agrees with Date's local fields in %s",
    (zone) => {
      process.env.TZ = zone;
      const reader = new LocalDayReader();
      const wrong: string[] = [];
      let previous = "";
      for (const ms of probeTimes()) {
        const d = new Date(ms);
        const expected = `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
        const seen = reader.read(ms);
        const got = `${reader.year}-${reader.month}-${reader.day}`;
        if (got !== expected || seen !== (expected === previous ? 1 : 2)) wrong.push(`${new Date(ms).toISOString()}: ${got}`);
        previous = expected;
      }
      expect(wrong.slice(0, 5)).toEqual([]);
    },
  );

  it("refuses times a Date cannot hold", () => {
    const reader = new LocalDayReader();
    expect([NaN, Infinity, 8.64e15 + 1].map((ms) => reader.read(ms))).toEqual([0, 0, 0]);
  });
});
