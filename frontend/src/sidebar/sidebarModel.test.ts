import { describe, expect, it } from "vitest";
import {
  folderName,
  kindExtensions,
  mergeExtensionCounts,
  relativeSubfolderName,
  subfolderIndent,
  visibleExtensionRows,
} from "./sidebarModel";

describe("extension counts", () => {
  it("adds up extensions stored in different letter case", () => {
    const counts = mergeExtensionCounts([
      ["png", 1000],
      ["PNG", 3],
      ["mp4", 2],
    ]);
    expect([...counts]).toEqual([
      ["png", 1003],
      ["mp4", 2],
    ]);
  });

  it("lists a kind's extensions in table order, hiding empty ones unless selected", () => {
    const image = kindExtensions[0];
    const counts = new Map([
      ["gif", 4],
      ["png", 7],
      ["wmv", 9],
    ]);
    expect(visibleExtensionRows(image, counts, new Set(["webp"]))).toEqual([
      { extension: "png", count: 7, selected: false },
      { extension: "webp", count: 0, selected: true },
      { extension: "gif", count: 4, selected: false },
    ]);
    expect(visibleExtensionRows(image, new Map(), null)).toEqual([]);
  });
});

describe("folder names", () => {
  it.each([
    ["/m/art", "/m/art/2024", "2024"],
    ["/m/art/", "/m/art/2024", "2024"],
    ["/m/art", "/m/art/2024/may", "2024/may"],
    ["/", "/srv", "srv"],
    ["/m/art", "/other/place", "place"],
    ["/m/Art", "/m/art/x", "x"], // case counts
  ])("%s holds %s as %s", (parent, sub, name) => {
    expect(relativeSubfolderName(parent, sub)).toBe(name);
  });

  it("names a folder by its last segment, or by the whole path when that is empty", () => {
    expect(folderName("/m/art")).toBe("art");
    expect(folderName("/")).toBe("/");
    expect(folderName("/m/art/")).toBe("/m/art/");
  });

  it("indents subfolder rows 8 px a level up to 36, plus 4", () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(subfolderIndent)).toEqual([4, 12, 20, 28, 36, 40, 40]);
  });
});
