import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { selectFolder, toggleKind } from "../lib/filterEntries";
import { EMPTY_FILTER } from "../lib/items";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { SearchFilter } from "../types";
import { useFilters } from "./useFilters";
import { buildSearchFilter, useLibrary } from "./useLibrary";
import { useSettingsChain } from "./useSettingsChain";

describe("buildSearchFilter", () => {
  const flags = { only_favorites: false, only_with_metadata: false, only_without_metadata: false, sort_by: "date_desc", limit: 500, offset: 0 };
  it.each<[string, Partial<typeof EMPTY_FILTER>, Record<string, unknown>]>([
    ["nothing chosen", {}, flags],
    ["a blank search is no query", { debouncedQuery: "   " }, flags],
    [
      "everything chosen",
      { debouncedQuery: " cat ", selectedFolder: "/lib", selectedMediaTypes: new Set(["image"]), selectedExtensions: new Set(["png"]), onlyFavorites: true },
      { query: "cat", folder_path: "/lib", media_types: ["image"], extensions: ["png"], ...flags, only_favorites: true },
    ],
  ])("%s: the keys set, in the back end's order", (_n, over, expected) => {
    const filter = buildSearchFilter({ ...EMPTY_FILTER, ...over }, 500);
    expect(filter).toEqual(expected);
    expect(Object.keys(filter)).toEqual(Object.keys(expected));
  });
});

describe("useLibrary", () => {
  it("with no library folder chosen, the open previews' passing items join the catalogue's, sorted together", async () => {
    const fake = installFakeTransport()
      .answer("get_app_settings", { is_sidebar_open: true, layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc" })
      .answer("save_app_settings", null)
      .answer("get_watched_folders", ["/lib"])
      .answer("get_items", [makeItem({ path: "/lib/a.png", created_at: 30 }), makeItem({ path: "/lib/c.png", created_at: 10 })]);
    const { result } = renderHook(() => {
      const settings = useSettingsChain();
      const filters = useFilters(settings, () => {});
      return { filters, library: useLibrary(filters, settings) };
    });
    await waitFor(() => expect(result.current.library.items).toHaveLength(2));
    act(() =>
      result.current.library.openTempFolder("/tmp/t", [
        makeItem({ path: "/tmp/t/b.png", created_at: 20 }),
        makeItem({ path: "/tmp/t/v.mp4", media_type: "video", created_at: 40 }),
      ]),
    );
    act(() => result.current.filters.change(toggleKind("image")));
    const paths = () => result.current.library.items.map((i) => [i.path, i.is_temp ?? false]);
    await waitFor(() =>
      expect(paths()).toEqual([
        ["/lib/a.png", false],
        ["/tmp/t/b.png", true],
        ["/lib/c.png", false],
      ]),
    );
    act(() => result.current.filters.change(selectFolder("/lib")));
    await waitFor(() => expect(paths()).toEqual([["/lib/a.png", false], ["/lib/c.png", false]]));
    const queries = fake.argsOf("get_items").map((a) => a.filter as SearchFilter);
    expect(queries.at(-1)).toMatchObject({ folder_path: "/lib", media_types: ["image"] });
  });
});
