import { describe, expect, it } from "vitest";
import type { AppSettings } from "../types";
import { createSaveChain } from "./saveChain";
import { INITIAL_PERSISTED, persistedFromRecord, settingsRecord, applyDialogRecord } from "./settings";

describe("save chain", () => {
  it("sends one save at a time, each built from the state when sent, folding requests made meanwhile", async () => {
    let state = { ...INITIAL_PERSISTED };
    const sent: AppSettings[] = [];
    const finish: (() => void)[] = [];
    const chain = createSaveChain(
      () => settingsRecord(state),
      (r) => {
        sent.push(r);
        return new Promise<void>((res) => finish.push(res));
      },
    );
    const first = chain.request();
    state = { ...state, selectedFolder: "/art" };
    const second = chain.request();
    state = { ...state, gridSize: "large" };
    const third = chain.request({ is_maximized: false, window_x: 1, window_y: 2, window_width: 900, window_height: 700 });
    expect(sent).toHaveLength(1);
    finish[0]();
    await first;
    await Promise.resolve();
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({ selected_folder: "/art", grid_size: "large", is_maximized: false, window_width: 900 });
    expect(Object.keys(sent[1]).slice(0, 12)).toEqual(Object.keys(settingsRecord(INITIAL_PERSISTED)));
    finish[1]();
    await Promise.all([second, third]);
    expect(sent).toHaveLength(2);
  });

  it("a failed save does not stop the chain", async () => {
    let calls = 0;
    const chain = createSaveChain(() => settingsRecord(INITIAL_PERSISTED), async () => {
      calls++;
      if (calls === 1) throw new Error("disk full");
    });
    await chain.request();
    await chain.request();
    expect(calls).toBe(2);
  });
});

describe("settings records", () => {
  it("defaults for a bare record; unknown grid sizes become medium, other texts are kept", () => {
    expect(persistedFromRecord({ is_sidebar_open: true, layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc" })).toEqual(INITIAL_PERSISTED);
    const odd = persistedFromRecord({ is_sidebar_open: false, layout_mode: "Spiral", grid_size: "huge", sort_by: "random" });
    expect([odd.isSidebarOpen, odd.layoutMode, odd.gridSize, odd.sortBy]).toEqual([false, "Spiral", "medium", "random"]);
    expect(persistedFromRecord({ is_sidebar_open: true, layout_mode: "", grid_size: "", sort_by: "" })).toMatchObject({ layoutMode: "Tile", gridSize: "medium", sortBy: "date_desc" });
  });

  it("restores both metadata flags, non-empty lists and folders as stored", () => {
    const p = persistedFromRecord({
      is_sidebar_open: true, layout_mode: "River", grid_size: "small", sort_by: "name_asc",
      selected_folder: "", selected_media_types: [], selected_extensions: ["PNG", "webp"],
      only_with_metadata: true, only_without_metadata: true, only_favorites: null,
      quick_scan_on_startup: null, disable_gpu: true,
    });
    expect(p.selectedFolder).toBeNull();
    expect(p.selectedMediaTypes).toBeNull();
    expect([...p.selectedExtensions!]).toEqual(["PNG", "webp"]);
    expect([p.onlyWithMetadata, p.onlyWithoutMetadata, p.onlyFavorites, p.quickScanOnStartup, p.disableGpu]).toEqual([true, true, false, true, true]);
  });

  it("the dialog's record sets its keys and leaves the extensions alone when null", () => {
    const before = { ...INITIAL_PERSISTED, selectedExtensions: new Set(["png"]), selectedFolder: "/art" };
    const after = applyDialogRecord(before, { is_sidebar_open: false, layout_mode: "River", grid_size: "large", sort_by: "date_asc", selected_extensions: null, quick_scan_on_startup: null, disable_gpu: true });
    expect(after).toMatchObject({ isSidebarOpen: false, layoutMode: "River", gridSize: "large", sortBy: "date_asc", quickScanOnStartup: true, disableGpu: true, selectedFolder: "/art" });
    expect([...after.selectedExtensions!]).toEqual(["png"]);
    expect(applyDialogRecord(before, { ...settingsRecord(before), selected_extensions: ["jpg"] }).selectedExtensions).toEqual(new Set(["jpg"]));
  });
});
