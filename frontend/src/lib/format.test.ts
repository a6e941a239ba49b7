import { describe, expect, it } from "vitest";
import { formatDateTime, formatPixelSize, formatSizeMB } from "./format";

describe("formatSizeMB", () => {
  it.each([
    [2_516_582, 2, "2.40 MB"],
    [500, 2, "0.00 MB"],
    [0, 1, "0.0 MB"],
    [12.3 * 1024 * 1024, 1, "12.3 MB"],
    [5 * 1024 ** 3, 2, "5120.00 MB"],
  ])("%d bytes with %d decimals is %s", (bytes, decimals, text) => {
    expect(formatSizeMB(bytes, decimals)).toBe(text);
  });
});

describe("formatPixelSize", () => {
  it.each([
    [1024, 768, "1024 × 768"],
    [0, 768, null],
    [1024, null, null],
    [null, null, null],
  ])("%s by %s", (w, h, text) => {
    expect(formatPixelSize(w, h)).toBe(text);
  });

  it("takes the tile's tight separator", () => {
    expect(formatPixelSize(1024, 768, "×")).toBe("1024×768");
  });
});

describe("formatDateTime", () => {
  it("writes local time with two-digit parts", () => {
    const t = new Date(2024, 2, 7, 9, 5, 2).getTime() / 1000;
    expect(formatDateTime(t)).toBe("2024/03/07 09:05:02");
    const late = new Date(1999, 11, 31, 23, 59, 59).getTime() / 1000;
    expect(formatDateTime(late)).toBe("1999/12/31 23:59:59");
  });

  it.each([0, -5, null, undefined, NaN, 1e300])("has no date for %s", (t) => {
    expect(formatDateTime(t)).toBe("-");
  });
});
