import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { resetAll, selectFolder, selectTempFolder, toggleKind } from "../lib/filterEntries";
import { installFakeTransport } from "../test/fakeTransport";
import { SEARCH_DEBOUNCE_MS, useFilters } from "./useFilters";
import { useSettingsChain } from "./useSettingsChain";

function setup() {
  const fake = installFakeTransport()
    .answer("get_app_settings", { is_sidebar_open: true, layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc" })
    .answer("save_app_settings", null);
  const clearSelection = vi.fn();
  const view = renderHook(() => useFilters(useSettingsChain(), clearSelection));
  return { fake, clearSelection, ...view };
}

const saves = (fake: ReturnType<typeof installFakeTransport>) => fake.callsTo("save_app_settings").length;

describe("useFilters", () => {
  it("changes in quick succession each start from the one before", async () => {
    const { result, fake } = setup();
    await waitFor(() => expect(saves(fake)).toBe(1));
    act(() => {
      result.current.change(toggleKind("image"));
      result.current.change(toggleKind("video"));
      result.current.change(selectTempFolder("/tmp/drop"));
      result.current.change((f) => ({ onlyFavorites: f.selectedTempFolder === "/tmp/drop" }));
    });
    expect(result.current.filter).toMatchObject({
      selectedMediaTypes: new Set(["image", "video"]),
      selectedTempFolder: "/tmp/drop",
      selectedFolder: null,
      onlyFavorites: true,
    });
    act(() => result.current.change(selectFolder("/lib")));
    expect(result.current.filter).toMatchObject({ selectedFolder: "/lib", selectedTempFolder: null });
  });

  it("typed text reaches the filter 300 ms after the last change and is never saved; a cleared text skips the wait", async () => {
    const { result, fake, clearSelection } = setup();
    await waitFor(() => expect(saves(fake)).toBe(1));
    vi.useFakeTimers();
    try {
      act(() => result.current.setSearchQuery("ca"));
      await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 100));
      act(() => result.current.setSearchQuery("cat"));
      await act(() => vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1));
      expect(result.current.filter.debouncedQuery).toBe("");
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(result.current.filter.debouncedQuery).toBe("cat");
      expect(saves(fake)).toBe(1);
      expect(clearSelection).not.toHaveBeenCalled();

      act(() => result.current.change(resetAll, true));
      expect(result.current.searchQuery).toBe("");
      expect(result.current.filter.debouncedQuery).toBe("");
      expect(clearSelection).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
