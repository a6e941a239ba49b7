import { describe, expect, it } from "vitest";
import type { MediaItem } from "../types";
import { computeGalleryLayout, itemAspectRatio, pickColumnCount, visibleEntries, type GalleryRect } from "./layout";

type Shape = Pick<MediaItem, "id" | "media_type" | "width" | "height">;
const img = (w: number | null, h: number | null, id = "x"): Shape => ({ id, media_type: "image", width: w, height: h });
const ofRatio = (r: number, count: number) => Array.from({ length: count }, (_, i) => img(r * 1000, 1000, `i${i}`));

describe("pickColumnCount", () => {
  it.each([
    ["small", 260, 1], ["small", 261, 2], ["small", 510, 2], ["small", 760, 3], ["small", 4010, 16],
    ["medium", 340, 1], ["medium", 1000, 3], ["medium", 1001, 4], ["medium", 5290, 16],
    ["large", 480, 1], ["large", 7530, 16],
    // No cap: wide windows keep adding columns instead of collapsing to one.
    ["small", 4011, 17], ["small", 5120, 21],
    ["unknown", 1000, 3],
  ])("%s at %d px: %d columns", (size, width, n) => {
    expect(pickColumnCount(width, size)).toBe(n);
  });
});

describe("itemAspectRatio", () => {
  it("uses the pixel size, squares audio and text, and hashes the id otherwise", () => {
    expect(itemAspectRatio(img(1024, 768))).toBeCloseTo(4 / 3, 10);
    expect(itemAspectRatio({ id: "q", media_type: "audio", width: 300, height: 100 })).toBe(1);
    expect(itemAspectRatio({ id: "q", media_type: "text", width: null, height: null })).toBe(1);
    // "abc" hashes to 96354: 0.65 + 0.354 * 1.15.
    expect(itemAspectRatio(img(null, null, "abc"))).toBeCloseTo(1.0571, 10);
    expect(itemAspectRatio(img(0, 500, "abc"))).toBeCloseTo(1.0571, 10);
    // A long id wraps the hash through 32 bits; the ratio stays in range and stable.
    const long = img(null, null, "0123456789abcdef0123456789abcdef");
    const r = itemAspectRatio(long);
    expect(r).toBeGreaterThanOrEqual(0.65);
    expect(r).toBeLessThanOrEqual(1.79885);
    expect(itemAspectRatio({ ...long })).toBe(r);
  });
});

describe("Tile", () => {
  it("empty list, or no width, gives an empty canvas", () => {
    expect(computeGalleryLayout([], "Tile", "medium", 1000)).toEqual({ layout: [], totalHeight: 0 });
    expect(computeGalleryLayout(ofRatio(1, 3), "Tile", "medium", 0)).toEqual({ layout: [], totalHeight: 0 });
  });

  it.each([
    ["medium", 1000, 3, 320],
    ["medium", 1001, 4, 237.75],
    ["small", 4010, 16, 240],
  ])("%s at %d px: %d columns of %d px filling the width", (size, W, n, cell) => {
    const { layout } = computeGalleryLayout(ofRatio(1, n + 1), "Tile", size, W);
    expect(layout[0]).toEqual({ x: 10, y: 10, width: cell, height: cell });
    expect(layout[n - 1].x + cell + 10).toBeCloseTo(W, 9);
    expect(layout[n]).toEqual({ x: 10, y: 10 + cell + 10, width: cell, height: cell });
  });

  it("a narrow container widens cells to the minimum and runs past the edge", () => {
    const { layout } = computeGalleryLayout(ofRatio(1, 2), "Tile", "medium", 360);
    expect(layout.map((r) => [r.x, r.width])).toEqual([[10, 180], [200, 180]]);
    expect(layout[1].x + layout[1].width + 10).toBe(390);
  });

  it("7 items in 3 columns make 3 rows; a 60 px container lays out as 100 px", () => {
    expect(computeGalleryLayout(ofRatio(1, 7), "Tile", "medium", 1000).totalHeight).toBe(10 + 3 * 330);
    const tiny = computeGalleryLayout(ofRatio(1, 2), "Tile", "small", 60);
    expect(tiny.layout[0]).toEqual({ x: 10, y: 10, width: 120, height: 120 });
    expect(tiny.layout[1].y).toBe(140);
  });
});

describe("Masonry", () => {
  it("clamps ratios, takes the leftmost of equal columns, and leaves 20 px below", () => {
    const items = [img(100, 1000, "tall"), img(1000, 1000, "sq"), img(1000, 1000, "sq2"), img(10000, 100, "wide")];
    const { layout, totalHeight } = computeGalleryLayout(items, "Masonry", "medium", 670);
    // Two columns of 320 px.
    expect(layout[0]).toEqual({ x: 10, y: 10, width: 320, height: 800 });
    expect(layout[1]).toEqual({ x: 340, y: 10, width: 320, height: 320 });
    expect(layout[2]).toEqual({ x: 340, y: 340, width: 320, height: 320 });
    // Columns now 820 and 670: the right one is lower; the wide item is drawn at 2.5.
    expect(layout[3]).toEqual({ x: 340, y: 670, width: 320, height: 128 });
    expect(totalHeight).toBe(820 + 10);
    const tie = computeGalleryLayout([img(1, 1, "a"), img(1, 1, "b"), img(1, 1, "c")], "Masonry", "medium", 670).layout;
    expect(tie[2].x).toBe(10);
  });

  it("audio and text are square whatever their pixel size", () => {
    const { layout } = computeGalleryLayout([{ id: "a", media_type: "audio", width: 100, height: 900 }], "Masonry", "medium", 1000);
    expect(layout[0].height).toBe(layout[0].width);
  });
});

describe("River", () => {
  it("medium, 1000 px, seven items of 1.5: two rows of three, then a lone item at the target height", () => {
    const { layout, totalHeight } = computeGalleryLayout(ofRatio(1.5, 7), "River", "medium", 1000);
    const h = 640 / 3;
    for (let i = 0; i < 6; i++) {
      expect(layout[i].height).toBeCloseTo(h, 10);
      expect(layout[i].width).toBe(320);
      expect(layout[i].x).toBe([10, 340, 670][i % 3]);
      expect(layout[i].y).toBeCloseTo(i < 3 ? 10 : 20 + h, 10);
    }
    expect(layout[6]).toEqual({ x: 10, y: expect.closeTo(30 + 2 * h, 10), width: 375, height: 250 });
    expect(totalHeight).toBeCloseTo(716.67, 2);
  });

  it("medium, 1000 px, ten items of 0.75: two rows of five, 188 px wide", () => {
    const { layout } = computeGalleryLayout(ofRatio(0.75, 10), "River", "medium", 1000);
    for (const r of layout) {
      expect(r.height).toBeCloseTo(940 / 3.75, 10);
      expect(r.width).toBe(188);
    }
    expect(layout[5].x).toBe(10);
  });

  it("a row closes at eight items even while still too tall", () => {
    const { layout } = computeGalleryLayout(ofRatio(0.1, 9), "River", "large", 4000);
    expect(layout[7].y).toBe(10);
    expect(layout[8].y).toBeGreaterThan(10);
    // Clamped to 1.5 x max.
    expect(layout[0].height).toBe(690);
  });

  it("rows too short are clamped up to 0.6 x min", () => {
    const { layout } = computeGalleryLayout(ofRatio(20, 2), "River", "small", 500);
    expect(layout[0].height).toBe(72);
    expect(layout[0].width).toBe(1440);
  });
});

describe("visibleEntries", () => {
  const layout = { layout: [{ x: 0, y: 0, width: 10, height: 100 }, { x: 0, y: 200, width: 10, height: 100 }, { x: 0, y: 2000, width: 10, height: 10 }], totalHeight: 2010 };
  const items = ["a", "b", "c"];
  it.each([
    // A rectangle whose bottom lies exactly on the window's top is visible.
    [900, 100, 800, ["a", "b"]],
    [901, 100, 800, ["b"]],
    [1100, 100, 800, ["b", "c"]],
    [0, 600, 800, ["a", "b"]],
    [0, 600, 1400, ["a", "b", "c"]],
    [1250, 600, 150, ["c"]],
  ])("scrollTop %d, height %d, overscan %d", (top, height, overscan, expected) => {
    expect(visibleEntries(items, layout, top, height, overscan).map((e) => e.item)).toEqual(expected);
  });
});

describe("visibleEntries against a pass over every rectangle", () => {
  // What the search must return: each rectangle tested in list order.
  const everyRect = (layout: GalleryRect[], top: number, bottom: number) =>
    layout.flatMap((r, i) => (r.y + r.height >= top && r.y <= bottom ? [i] : []));

  let seed = 1;
  const rand = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
  const randomItems = (count: number): Shape[] =>
    Array.from({ length: count }, (_, i) => {
      const r = rand();
      const media_type = r < 0.8 ? "image" : r < 0.9 ? "video" : r < 0.95 ? "audio" : "text";
      const known = rand() < 0.8;
      return { id: `id${i}-${Math.floor(rand() * 1e9)}`, media_type, width: known ? 100 + Math.floor(rand() * 3000) : null, height: known ? 100 + Math.floor(rand() * 3000) : null };
    });

  it.each([
    ["Tile", "small", 1600], ["Tile", "medium", 999], ["Tile", "medium", 360],
    ["Masonry", "small", 4011], ["Masonry", "medium", 1001], ["Masonry", "large", 480],
    ["River", "small", 1600], ["River", "medium", 1000], ["River", "large", 700],
  ])("%s, %s, %d px", (mode, size, width) => {
    seed = width;
    const items = randomItems(1 + Math.floor(rand() * 3000));
    const laid = computeGalleryLayout(items, mode, size, width);
    const ids = items.map((_, i) => i);
    const check = (scrollTop: number, height: number, overscan: number) => {
      const got = visibleEntries(ids, laid, scrollTop, height, overscan);
      expect(got.map((e) => e.item)).toEqual(everyRect(laid.layout, scrollTop - overscan, scrollTop + height + overscan));
      for (const e of got) expect(e.rect).toBe(laid.layout[e.item]);
    };
    for (let k = 0; k < 200; k++) {
      check((rand() * 1.2 - 0.1) * laid.totalHeight, rand() * 1500, rand() < 0.5 ? 150 : 800);
      // Windows whose edges fall exactly on a rectangle's edges.
      const r = laid.layout[Math.floor(rand() * laid.layout.length)];
      check(r.y + r.height + 800, 600, 800);
      check(r.y - 600 - 150, 600, 150);
    }
    check(-1e9, 600, 800);
    check(1e9, 600, 800);
    check(Number.NaN, 600, 800);
  });
});
