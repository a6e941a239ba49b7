import { describe, expect, it } from "vitest";
import { activeChips, FILTER_ENTRIES, isAllGalleryActive, type ChipSource, type FilterChange } from "./filterEntries";
import { NO_FILTER, type FilterSelection, type FilterState } from "./items";

const base: ChipSource = { ...NO_FILTER, tempFolders: [] };
const entry = (id: string) => FILTER_ENTRIES.find((e) => e.id === id)!;

describe("sidebar entries", () => {
  it("are the all-gallery entry and the three switches, in that order", () => {
    expect(FILTER_ENTRIES.filter((e) => e.sidebar).map((e) => e.sidebar!.label)).toEqual([
      "ギャラリー (すべて)",
      "お気に入り",
      "AIメタデータあり",
      "メタデータなし",
    ]);
  });

  it.each<[string, Partial<FilterState>, FilterChange]>([
    ["all", { debouncedQuery: "cat", selectedFolder: "/m", selectedExtensions: new Set(["png"]) }, NO_FILTER],
    ["favorites", {}, { onlyFavorites: true }],
    ["favorites", { onlyFavorites: true }, { onlyFavorites: false }],
    // With and without metadata exclude each other; turning either off touches nothing else.
    ["with_metadata", { onlyWithoutMetadata: true }, { onlyWithMetadata: true, onlyWithoutMetadata: false }],
    ["with_metadata", { onlyWithMetadata: true }, { onlyWithMetadata: false }],
    ["without_metadata", { onlyWithMetadata: true }, { onlyWithoutMetadata: true, onlyWithMetadata: false }],
    ["without_metadata", { onlyWithoutMetadata: true }, { onlyWithoutMetadata: false }],
  ])("a click on %s with %j changes %j", (id, state, change) => {
    expect(entry(id).sidebar!.click({ ...NO_FILTER, ...state })).toEqual(change);
  });

  it.each<[string, Partial<FilterSelection>, boolean]>([
    ["nothing selected", {}, true],
    ["empty sets count as none", { selectedMediaTypes: new Set(), selectedExtensions: new Set() }, true],
    ["a folder", { selectedFolder: "/m" }, false],
    ["a temporary folder", { selectedTempFolder: "/t" }, false],
    ["a kind", { selectedMediaTypes: new Set(["image"]) }, false],
    ["an extension", { selectedExtensions: new Set(["png"]) }, false],
    ["favourites", { onlyFavorites: true }, false],
    ["with metadata", { onlyWithMetadata: true }, false],
    ["without metadata", { onlyWithoutMetadata: true }, false],
  ])("the all-gallery entry with %s: lit %s", (_, change, active) => {
    expect(isAllGalleryActive({ ...NO_FILTER, ...change })).toBe(active);
  });
});

describe("chips", () => {
  const all: ChipSource = {
    ...base,
    debouncedQuery: "  sunset ",
    selectedFolder: "/home/u/Art",
    selectedTempFolder: "/tmp/unlisted",
    selectedMediaTypes: new Set(["video", "image", "other"]),
    selectedExtensions: new Set(["webp", "png"]),
    onlyFavorites: true,
    onlyWithMetadata: true,
    onlyWithoutMetadata: true,
  };

  it("lists every active filter in its order, kinds and extensions as selected", () => {
    expect(activeChips(all).map(({ chip }) => [chip.id, chip.label])).toEqual([
      ["query", '"sunset"'],
      ["folder", "Art"],
      ["temp_folder", "一時: フォルダ"],
      ["media-video", "動画"],
      ["media-image", "画像"],
      ["media-other", "other"],
      ["ext-webp", ".webp"],
      ["ext-png", ".png"],
      ["favorites", "お気に入り"],
      ["with_metadata", "メタデータあり"],
      ["without_metadata", "メタデータなし"],
    ]);
    expect(activeChips({ ...base, debouncedQuery: "   " })).toEqual([]);
    const listed = { ...base, selectedTempFolder: "/tmp/x", tempFolders: [{ id: "temp-1", name: "Shots", path: "/tmp/x", item_count: 0 }] };
    expect(activeChips(listed).map(({ chip }) => chip.label)).toEqual(["一時: Shots"]);
  });

  it("removing one clears that element alone; only kind and extension chips empty the selection", () => {
    const removed = activeChips(all).map(({ entry, chip }) => [chip.id, chip.remove(all), entry.chip!.clearsSelection ?? false]);
    expect(removed).toEqual([
      ["query", { debouncedQuery: "" }, false],
      ["folder", { selectedFolder: null }, false],
      ["temp_folder", { selectedTempFolder: null }, false],
      ["media-video", { selectedMediaTypes: new Set(["image", "other"]) }, true],
      ["media-image", { selectedMediaTypes: new Set(["video", "other"]) }, true],
      ["media-other", { selectedMediaTypes: new Set(["video", "image"]) }, true],
      ["ext-webp", { selectedExtensions: new Set(["png"]) }, true],
      ["ext-png", { selectedExtensions: new Set(["webp"]) }, true],
      ["favorites", { onlyFavorites: false }, false],
      ["with_metadata", { onlyWithMetadata: false }, false],
      ["without_metadata", { onlyWithoutMetadata: false }, false],
    ]);
    // The last kind taken out leaves no kind filter at all.
    const one = { ...base, selectedMediaTypes: new Set(["audio"]) };
    expect(activeChips(one)[0].chip.remove(one)).toEqual({ selectedMediaTypes: null });
  });
});
