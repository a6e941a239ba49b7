import { describe, expect, it } from "vitest";
import { makeItem, makeMetadata } from "../test/makeItem";
import { EMPTY_FILTER, matchesFilter, sortItems, type FilterSnapshot } from "./items";

describe("sortItems", () => {
  const names = (list: { file_name: string }[]) => list.map((i) => i.file_name);
  const at = (name: string, created_at: number, file_size = 1) => makeItem({ path: `/m/${name}`, created_at, file_size });

  it("orders names numerically, ignoring case and accents", () => {
    const list = [at("file10.png", 1), at("File2.png", 1), at("éclair.png", 1), at("eclair1.png", 1), at("file1.png", 1)];
    expect(names(sortItems(list, "name_asc"))).toEqual(["éclair.png", "eclair1.png", "file1.png", "File2.png", "file10.png"]);
  });

  it.each([
    // Equal dates fall back to the name, numerically: b10 after b2 ascending.
    ["date_desc", ["c", "b10", "b2", "a"]],
    ["date_asc", ["a", "b2", "b10", "c"]],
    ["name_asc", ["a", "b2", "b10", "c"]],
    // Equal sizes: newest first.
    ["size_desc", ["b10", "c", "a", "b2"]],
    ["bogus", ["b10", "a", "c", "b2"]],
  ])("%s", (sortBy, expected) => {
    const list = [at("b10", 2, 9), at("a", 1, 5), at("c", 3, 5), at("b2", 2, 1)];
    expect(names(sortItems(list, sortBy))).toEqual(expected);
    expect(names(list)).toEqual(["b10", "a", "c", "b2"]);
  });

  it("breaks equal names by newest first and equal sizes by newest first", () => {
    expect(sortItems([at("x", 1), makeItem({ path: "/n/X", created_at: 5 })], "name_asc").map((i) => i.path)).toEqual(["/n/X", "/m/x"]);
    expect(names(sortItems([at("old", 1, 7), at("new", 9, 7)], "size_desc"))).toEqual(["new", "old"]);
  });
});

describe("matchesFilter", () => {
  const f = (over: Partial<FilterSnapshot>): FilterSnapshot => ({ ...EMPTY_FILTER, ...over });
  const withMeta = makeItem({
    path: "/art/2024/Cat.PNG",
    has_metadata: true,
    metadata: makeMetadata({ positive_prompt: "A Sunset", model_name: "sdxl", sampler: "Euler a", tags: ["Landscape"] }),
  });
  const plain = makeItem({ path: "/art/Dog.webp", media_type: "image", is_favorite: true });
  const video = makeItem({ path: "/clips/run.MP4", media_type: "video" });

  it.each<[string, Partial<FilterSnapshot>, boolean, boolean, boolean]>([
    ["no filter", {}, true, true, true],
    ["folder, exact case", { selectedFolder: "/art" }, true, true, false],
    ["folder, other case", { selectedFolder: "/Art" }, false, false, false],
    ["folder with trailing slash", { selectedFolder: "/art/" }, true, true, false],
    ["temp folder wins over folder", { selectedFolder: "/clips", selectedTempFolder: "/art/2024" }, true, false, false],
    ["query in name, any case", { debouncedQuery: "  cAt " }, true, false, false],
    ["query in directory", { debouncedQuery: "clips" }, false, false, true],
    ["query in extension", { debouncedQuery: "webp" }, false, true, false],
    ["query in prompt", { debouncedQuery: "sunset" }, true, false, false],
    ["query in sampler", { debouncedQuery: "euler" }, true, false, false],
    ["query in tag", { debouncedQuery: "landscape" }, true, false, false],
    ["blank query", { debouncedQuery: "   " }, true, true, true],
    ["kinds", { selectedMediaTypes: new Set(["video"]) }, false, false, true],
    ["extensions, any case and dot", { selectedExtensions: new Set([".png", "mp4"]) }, true, false, true],
    ["favourites", { onlyFavorites: true }, false, true, false],
    ["with metadata", { onlyWithMetadata: true }, true, false, false],
    ["without metadata", { onlyWithoutMetadata: true }, false, true, true],
    ["both metadata flags", { onlyWithMetadata: true, onlyWithoutMetadata: true }, false, false, false],
  ])("%s", (_name, over, a, b, c) => {
    expect([withMeta, plain, video].map((i) => matchesFilter(i, f(over)))).toEqual([a, b, c]);
  });
});
