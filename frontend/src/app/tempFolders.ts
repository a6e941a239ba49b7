// The open temporary preview folders and their items: the page's own, never
// stored, gone when the page or the program ends.
import { lastPathSegment } from "../lib/paths";
import type { MediaItem, TempFolder } from "../types";

export interface TempFolderState {
  tempFolders: TempFolder[];
  tempFolderItems: ReadonlyMap<string, MediaItem[]>;
}

export const NO_TEMP: TempFolderState = { tempFolders: [], tempFolderItems: new Map() };

/**
 * The folders with `path` opened on what its scan found, flagged as
 * temporary: it replaces an open folder of the same path text and goes to
 * the end, with a new id.
 */
export function withTempFolder(state: TempFolderState, path: string, found: readonly MediaItem[], now: number): TempFolderState {
  const list = found.map((i) => ({ ...i, is_temp: true }));
  const folder: TempFolder = { id: `temp-${now}`, name: lastPathSegment(path) || path, path, item_count: list.length };
  const items = new Map(state.tempFolderItems);
  items.set(path, list);
  return { tempFolders: [...state.tempFolders.filter((t) => t.path !== path), folder], tempFolderItems: items };
}

/** The folders without the one at `path`. */
export function withoutTempFolder(state: TempFolderState, path: string): TempFolderState {
  const items = new Map(state.tempFolderItems);
  items.delete(path);
  return { tempFolders: state.tempFolders.filter((t) => t.path !== path), tempFolderItems: items };
}
