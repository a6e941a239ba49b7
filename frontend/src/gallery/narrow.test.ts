import { describe, expect, it } from "vitest";
import { makeItem } from "../test/makeItem";
import type { DateFilter } from "../types";
import { countExtensions, narrowItems } from "./narrow";

const local = (y: number, m: number, d: number, h: number) => new Date(y, m - 1, d, h).getTime() / 1000;

describe("narrowItems", () => {
  const png = makeItem({ path: "/a/1.PNG", created_at: local(2024, 3, 5, 0) });
  const webp = makeItem({ path: "/a/2.webp", created_at: 0, modified_at: local(2024, 3, 5, 23) });
  const jpg = makeItem({ path: "/a/3.jpg", created_at: local(2024, 3, 6, 1) });
  const undated = makeItem({ path: "/a/4.png", created_at: 0, modified_at: 0 });
  const all = [png, webp, jpg, undated];
  const names = (l: { file_name: string }[]) => l.map((i) => i.file_name);
  const day: DateFilter = { type: "day", year: 2024, month: 3, day: 5, label: "2024/03/05" };
  const month: DateFilter = { type: "month", year: 2024, month: 3, label: "2024年3月" };

  it.each<[string, Set<string> | null, number, DateFilter | null, string[]]>([
    ["nothing", null, 3, null, ["1.PNG", "2.webp", "3.jpg", "4.png"]],
    ["some extensions", new Set(["png"]), 3, null, ["1.PNG", "4.png"]],
    ["as many as there are: nothing narrowed", new Set(["png", "gif", "bmp"]), 3, null, ["1.PNG", "2.webp", "3.jpg", "4.png"]],
    ["an empty set", new Set(), 3, null, []],
    ["a local day, by modified_at when created_at is 0", null, 3, day, ["1.PNG", "2.webp"]],
    ["a month drops undated items", null, 3, month, ["1.PNG", "2.webp", "3.jpg"]],
    ["both", new Set(["webp"]), 3, day, ["2.webp"]],
  ])("%s", (_n, exts, count, date, expected) => {
    expect(names(narrowItems(all, exts, count, date))).toEqual(expected);
  });

  it("keeps the list's identity when nothing narrows", () => {
    expect(narrowItems(all, null, 0, null)).toBe(all);
  });

  it("counts extensions lower-cased, largest first, skipping empty ones", () => {
    expect(countExtensions([...all, makeItem({ path: "/a/README" })])).toEqual([["png", 2], ["webp", 1], ["jpg", 1]]);
  });
});
