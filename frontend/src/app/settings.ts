// The twelve settings the page keeps, how a stored record becomes them, and
// the complete record every save sends.
import { isGridSize } from "../gallery/layout";
import { NO_FILTER, type FilterState } from "../lib/items";
import type { AppSettings, DialogSettings, GridSize, LayoutMode, SortBy, Stored } from "../types";

/** The filter values the settings keep; the temporary folder and the search text are never saved. */
export const PERSISTED_FILTER_KEYS = [
  "selectedFolder",
  "selectedMediaTypes",
  "selectedExtensions",
  "onlyFavorites",
  "onlyWithMetadata",
  "onlyWithoutMetadata",
] as const satisfies readonly (keyof FilterState)[];

export interface PersistedState extends Pick<FilterState, (typeof PERSISTED_FILTER_KEYS)[number]> {
  isSidebarOpen: boolean;
  layoutMode: Stored<LayoutMode>;
  gridSize: GridSize;
  sortBy: Stored<SortBy>;
  quickScanOnStartup: boolean;
  disableGpu: boolean;
}

/** The keys of `from` that are among `keys` and present in it. */
export function pick<T extends object, K extends keyof T>(from: T, keys: readonly K[]): Pick<T, K> {
  return Object.fromEntries(keys.filter((k) => k in from).map((k) => [k, from[k]])) as Pick<T, K>;
}

export const INITIAL_PERSISTED: PersistedState = Object.freeze({
  isSidebarOpen: true,
  layoutMode: "Tile",
  gridSize: "medium",
  sortBy: "date_desc",
  ...pick(NO_FILTER, PERSISTED_FILTER_KEYS),
  quickScanOnStartup: true,
  disableGpu: false,
});

const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v !== "";

function setOf(list: unknown): ReadonlySet<string> | null {
  if (!Array.isArray(list)) return null;
  const set = new Set(list.filter((v): v is string => typeof v === "string"));
  return set.size > 0 ? set : null;
}

/** The state a stored record gives. A grid size with no bounds counts as "medium". */
export function persistedFromRecord(record: Partial<AppSettings> | null | undefined): PersistedState {
  const r = record ?? {};
  const flag = (v: unknown) => (v === true || v === false ? v : false);
  const grid = isGridSize(r.grid_size) ? r.grid_size : "medium";
  return {
    isSidebarOpen: typeof r.is_sidebar_open === "boolean" ? r.is_sidebar_open : true,
    layoutMode: nonEmptyText(r.layout_mode) ? r.layout_mode : "Tile",
    gridSize: grid,
    sortBy: nonEmptyText(r.sort_by) ? r.sort_by : "date_desc",
    selectedFolder: nonEmptyText(r.selected_folder) ? r.selected_folder : null,
    selectedMediaTypes: setOf(r.selected_media_types),
    selectedExtensions: setOf(r.selected_extensions),
    onlyFavorites: flag(r.only_favorites),
    onlyWithMetadata: flag(r.only_with_metadata),
    onlyWithoutMetadata: flag(r.only_without_metadata),
    quickScanOnStartup: typeof r.quick_scan_on_startup === "boolean" ? r.quick_scan_on_startup : true,
    disableGpu: typeof r.disable_gpu === "boolean" ? r.disable_gpu : false,
  };
}

/** The twelve keys, in their order. The window keys are left to the back end, which keeps the stored ones. */
export function settingsRecord(p: PersistedState): AppSettings {
  return {
    is_sidebar_open: p.isSidebarOpen,
    layout_mode: p.layoutMode,
    grid_size: p.gridSize,
    sort_by: p.sortBy,
    selected_folder: p.selectedFolder,
    selected_media_types: p.selectedMediaTypes ? [...p.selectedMediaTypes] : null,
    selected_extensions: p.selectedExtensions ? [...p.selectedExtensions] : null,
    only_favorites: p.onlyFavorites,
    only_with_metadata: p.onlyWithMetadata,
    only_without_metadata: p.onlyWithoutMetadata,
    quick_scan_on_startup: p.quickScanOnStartup,
    disable_gpu: p.disableGpu,
  };
}

/** What the settings dialog is shown: seven keys from the current state. */
export function dialogSettings(p: PersistedState): DialogSettings {
  return {
    is_sidebar_open: p.isSidebarOpen,
    layout_mode: p.layoutMode,
    grid_size: p.gridSize,
    sort_by: p.sortBy,
    selected_extensions: p.selectedExtensions ? [...p.selectedExtensions] : null,
    quick_scan_on_startup: p.quickScanOnStartup,
    disable_gpu: p.disableGpu,
  };
}

/** The state after the settings dialog hands back a record. */
export function applyDialogRecord(p: PersistedState, record: Partial<AppSettings>): PersistedState {
  const grid = isGridSize(record.grid_size) ? record.grid_size : p.gridSize;
  return {
    ...p,
    isSidebarOpen: typeof record.is_sidebar_open === "boolean" ? record.is_sidebar_open : p.isSidebarOpen,
    layoutMode: typeof record.layout_mode === "string" ? record.layout_mode : p.layoutMode,
    gridSize: grid,
    sortBy: typeof record.sort_by === "string" ? record.sort_by : p.sortBy,
    quickScanOnStartup: typeof record.quick_scan_on_startup === "boolean" ? record.quick_scan_on_startup : true,
    disableGpu: typeof record.disable_gpu === "boolean" ? record.disable_gpu : false,
    selectedExtensions: Array.isArray(record.selected_extensions) ? setOf(record.selected_extensions) : p.selectedExtensions,
  };
}

/** Window geometry in physical pixels, added to a save by the geometry saver. */
export interface GeometryFields {
  is_maximized: boolean;
  window_x?: number;
  window_y?: number;
  window_width?: number;
  window_height?: number;
}
