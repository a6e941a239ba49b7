// The one object through which the page reaches the back end. Reads absorb a
// failure into their fallback value. The writes whose failure the user must
// hear of (a favourite, a folder scan, a removal, a move to the trash) answer
// with a `Reply`, so that the page changes what it shows only once the back
// end has done it. The six maintenance methods marked below reject with the
// back end's error so that the settings dialog can show it, and the start-up
// quick rescan treats a rejection as "nothing changed".
import type {
  AppSettings,
  BatchSyncPayload,
  GenerationMetadata,
  MediaItem,
  ScanProgress,
  ScanResult,
  SearchFilter,
} from "../types";
import { transport, type Unsubscribe } from "./transport";

export const FOLDER_PICKER_TITLE = "監視・追加するフォルダを選択";

export const FALLBACK_SETTINGS: AppSettings = Object.freeze({
  is_sidebar_open: true,
  layout_mode: "Tile",
  grid_size: "medium",
  sort_by: "date_desc",
});

export const EMPTY_SCAN_RESULT: ScanResult = Object.freeze({
  added: 0,
  updated: 0,
  deleted: 0,
  total_scanned: 0,
  duration_discovery_ms: 0,
  duration_parse_ms: 0,
  duration_db_ms: 0,
  total_duration_ms: 0,
});

async function call(key: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return transport().invoke(key, args);
}

async function withFallback<T>(key: string, args: Record<string, unknown>, accept: (v: unknown) => v is T, fallback: T): Promise<T> {
  try {
    const value = await call(key, args);
    return accept(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

/** Done, with the command's answer; or not done, with the back end's error text. */
export type Reply<T> = { ok: true; value: T } | { ok: false; error: string };

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

async function attempt<T>(key: string, args: Record<string, unknown>, accept: (v: unknown) => v is T): Promise<Reply<T>> {
  try {
    const value = await call(key, args);
    return accept(value) ? { ok: true, value } : { ok: false, error: "Unexpected answer" };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}

async function quietly(key: string, args: Record<string, unknown>): Promise<void> {
  try {
    await call(key, args);
  } catch {
    // The action ends silently.
  }
}

const isArray = <T>(v: unknown): v is T[] => Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isString = (v: unknown): v is string => typeof v === "string";
const isObjectOrNull = <T>(v: unknown): v is T | null => v === null || (typeof v === "object" && !Array.isArray(v));
const isObject = <T>(v: unknown): v is T => typeof v === "object" && v !== null && !Array.isArray(v);
const isNothing = (v: unknown): v is null => v === null || v === undefined;

async function subscribe<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  try {
    return await transport().listen(event, (payload) => handler(payload as T));
  } catch {
    return () => {};
  }
}

function asCount(v: unknown): number {
  if (!isNumber(v)) throw new Error("Unexpected answer");
  return v;
}

export const BackendApi = {
  getItems: (filter: SearchFilter) => withFallback<MediaItem[]>("get_items", { filter }, isArray, []),
  getItemMetadata: (id: string) =>
    withFallback<GenerationMetadata | null>("get_item_metadata", { id }, isObjectOrNull, null),
  getWatchedFolders: () => withFallback<string[]>("get_watched_folders", {}, isArray, []),
  getSubfolders: (parentFolder: string) =>
    withFallback<[string, number][]>("get_subfolders", { parentFolder }, isArray, []),
  getExtensionCounts: (folderPath?: string | null) =>
    withFallback<[string, number][]>("get_extension_counts", { folderPath: folderPath ? folderPath : null }, isArray, []),
  /** The number of records the scan built, once it has stored them. */
  scanFolder: (folderPath: string) => attempt<number>("scan_folder", { folderPath }, isNumber),
  removeWatchedFolder: (folderPath: string, removeItems = true) =>
    attempt("remove_watched_folder", { folderPath, removeItems }, isNothing),
  scanTempFolder: (folderPath: string) => withFallback<MediaItem[]>("scan_temp_folder", { folderPath }, isArray, []),
  unwatchTempFolder: (folderPath: string) => quietly("unwatch_temp_folder", { folderPath }),
  toggleFavorite: (id: string, isFavorite: boolean) => attempt("toggle_favorite", { id, isFavorite }, isNothing),
  deleteToTrash: (path: string) => attempt("delete_to_trash", { path }, isNothing),
  showInExplorer: (path: string) => quietly("show_in_explorer", { path }),
  openFileWithDefaultApp: (path: string) => quietly("open_file_with_default_app", { path }),
  copyFileToClipboard: (path: string) => quietly("copy_file_to_clipboard", { path }),
  readTextContent: (path: string) => withFallback<string>("read_text_content", { path }, isString, ""),
  /** The text of a file, or the back end's reason for not reading it (missing, not UTF-8, too large). */
  readTextFile: (path: string) => attempt<string>("read_text_content", { path }, isString),
  getAppSettings: () => withFallback<AppSettings>("get_app_settings", {}, isObject, { ...FALLBACK_SETTINGS }),
  saveAppSettings: (settings: AppSettings) => quietly("save_app_settings", { settings }),

  // Maintenance: these reject with the back end's error text.
  quickRescan: async (): Promise<ScanResult> => {
    const v = await call("quick_rescan");
    if (!isObject<ScanResult>(v)) throw new Error("Unexpected answer");
    return v;
  },
  rescanAllFolders: async (): Promise<number> => asCount(await call("rescan_all_folders")),
  rescanUnparsedMetadata: async (): Promise<number> => asCount(await call("rescan_unparsed_metadata")),
  cleanupMissingItems: async (): Promise<number> => asCount(await call("cleanup_missing_items")),
  clearDatabase: async (): Promise<void> => {
    await call("clear_database");
  },
  /** Never resolves when it works: the process ends. */
  relaunchApp: async (): Promise<void> => {
    await call("relaunch_app");
  },

  /** The folder picker; null when cancelled or when it fails. */
  selectFolder: () =>
    withFallback<string | null>(
      "plugin:dialog|open",
      { options: Object.freeze({ directory: true, multiple: false, title: FOLDER_PICKER_TITLE }) },
      (v): v is string | null => typeof v === "string" || v === null,
      null,
    ),
  /** Drags files out of the window while the button is held; an empty list does nothing. */
  startNativeDrag: async (paths: string[], icon?: string): Promise<void> => {
    if (paths.length === 0) return;
    await quietly("plugin:drag|start_drag", { item: paths, image: icon ?? "", options: { mode: "copy" } });
  },

  onScanProgress: (handler: (p: ScanProgress) => void) => subscribe<ScanProgress>("scan-progress", handler),
  onBatchSync: (handler: (p: BatchSyncPayload) => void) =>
    subscribe<BatchSyncPayload>("media-items-batch-sync", handler),
};
