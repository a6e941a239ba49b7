import { describe, expect, it } from "vitest";
import { dateRangeText, galleryTitle, type TitleInput } from "./headerRules";

const base: TitleInput & { debouncedQuery: string } = {
  selectedTempFolder: null,
  selectedFolder: null,
  tempFolders: [],
  onlyFavorites: false,
  onlyWithMetadata: false,
  onlyWithoutMetadata: false,
  selectedMediaTypes: null,
  debouncedQuery: "",
};

describe("galleryTitle", () => {
  it.each<[string, Partial<typeof base>, string]>([
    ["nothing", {}, "ギャラリー (すべて)"],
    ["listed temp folder", { selectedTempFolder: "/tmp/x", tempFolders: [{ id: "temp-1", name: "Shots", path: "/tmp/x", item_count: 0 }] }, "⚡ 一時: Shots"],
    ["unlisted temp folder", { selectedTempFolder: "/tmp/drop/new" }, "⚡ 一時: new"],
    ["library folder", { selectedFolder: "/home/u/Art", onlyFavorites: true }, "Art"],
    ["folder ending in a slash", { selectedFolder: "/home/u/Art/" }, "/home/u/Art/"],
    ["backslash is a name character", { selectedFolder: "/home/u/a\\b" }, "a\\b"],
    ["favourites beat kinds", { onlyFavorites: true, selectedMediaTypes: new Set(["image"]) }, "お気に入り"],
    ["with metadata", { onlyWithMetadata: true }, "AIメタデータあり"],
    ["without metadata", { onlyWithoutMetadata: true }, "メタデータなし"],
    ["one kind", { selectedMediaTypes: new Set(["audio"]) }, "音声"],
    ["odd kind", { selectedMediaTypes: new Set(["other"]) }, "メディア"],
    ["two kinds", { selectedMediaTypes: new Set(["image", "video"]) }, "複合メディア (2種)"],
    ["search never titles", { debouncedQuery: "cat" }, "ギャラリー (すべて)"],
  ])("%s", (_n, over, title) => {
    expect(galleryTitle({ ...base, ...over })).toBe(title);
  });
});

describe("dateRangeText", () => {
  const at = (y: number, m: number, d: number, h = 12) => ({ created_at: new Date(y, m - 1, d, h).getTime() / 1000, modified_at: 0 });
  it.each([
    [[], null],
    [[{ created_at: 0, modified_at: 0 }], null],
    [[at(2024, 3, 5, 1), at(2024, 3, 5, 23)], "2024/3/5"],
    [[at(2024, 4, 12), at(2024, 3, 5)], "2024/3/5 - 4/12"],
    [[at(2023, 12, 30), at(2024, 1, 2)], "2023/12/30 - 2024/1/2"],
    // created_at 0 falls back to modified_at; milliseconds are read as such.
    [[{ created_at: 0, modified_at: new Date(2022, 0, 9, 12).getTime() }], "2022/1/9"],
  ])("%j", (items, text) => {
    expect(dateRangeText(items)).toBe(text);
  });
});
