// Merging a "media-items-batch-sync" payload into what the page shows,
// keyed by the paths' comparison form, in one pass per list.
import { matchesFilter, sortItems, type FilterSnapshot } from "../lib/items";
import { isPathUnder, normalizePath } from "../lib/paths";
import type { MediaItem, TempFolder } from "../types";

export function deletedKeys(deleted: readonly string[] | null | undefined): Set<string> {
  const keys = new Set<string>();
  for (const p of deleted ?? []) if (typeof p === "string") keys.add(normalizePath(p));
  return keys;
}

function isUnderAnyTempFolder(path: string, tempFolders: readonly TempFolder[]): boolean {
  return tempFolders.some((f) => isPathUnder(path, f.path));
}

/** The list without its deleted items, with the position of each remaining path. */
function withoutDeleted<T extends MediaItem | null>(list: readonly MediaItem[], deleted: Set<string>) {
  const out: T[] = [];
  const index = new Map<string, number>();
  let changed = false;
  for (const item of list) {
    const key = normalizePath(item.path);
    if (deleted.size > 0 && deleted.has(key)) {
      changed = true;
      continue;
    }
    index.set(key, out.length);
    out.push(item as T);
  }
  return { out, index, changed };
}

/** Drops deleted items and puts created ones in place of or after the listed ones. Null when nothing changed. */
function mergeFolderItems(list: readonly MediaItem[], deleted: Set<string>, created: readonly MediaItem[]): MediaItem[] | null {
  const kept = withoutDeleted<MediaItem>(list, deleted);
  const { out, index } = kept;
  let changed = kept.changed;
  for (const item of created) {
    const key = normalizePath(item.path);
    const flagged = { ...item, is_temp: true };
    const at = index.get(key);
    if (at === undefined) {
      index.set(key, out.length);
      out.push(flagged);
    } else out[at] = flagged;
    changed = true;
  }
  return changed ? out : null;
}

export interface TempFolderState {
  tempFolders: TempFolder[];
  tempFolderItems: ReadonlyMap<string, MediaItem[]>;
}

/** The open temporary folders after the batch, or null when none of them changed. */
export function mergeTempFolders(
  state: TempFolderState,
  deleted: Set<string>,
  created: readonly MediaItem[],
): TempFolderState | null {
  if (state.tempFolders.length === 0) return null;
  let folderItems: Map<string, MediaItem[]> | null = null;
  const folders = state.tempFolders.map((folder) => {
    const mine = created.filter((item) => isPathUnder(item.path, folder.path));
    if (deleted.size === 0 && mine.length === 0) return folder;
    const merged = mergeFolderItems(state.tempFolderItems.get(folder.path) ?? [], deleted, mine);
    if (!merged) return folder;
    folderItems ??= new Map(state.tempFolderItems);
    folderItems.set(folder.path, merged);
    return { ...folder, item_count: merged.length };
  });
  return folderItems ? { tempFolders: folders, tempFolderItems: folderItems } : null;
}

/**
 * The shown list after the batch: deleted items leave it; created ones that
 * pass the filter replace their listed copy in place or join it; ones that
 * no longer pass leave it. Re-sorted only when items joined or left.
 */
export function mergeShownItems(
  items: readonly MediaItem[],
  deleted: Set<string>,
  created: readonly MediaItem[],
  filter: FilterSnapshot,
  tempFolders: readonly TempFolder[],
): MediaItem[] {
  const remaining = withoutDeleted<MediaItem | null>(items, deleted);
  const { out, index } = remaining;
  let changed = remaining.changed;
  let reorder = false;
  for (const raw of created) {
    const item = isUnderAnyTempFolder(raw.path, tempFolders) ? { ...raw, is_temp: true } : raw;
    const key = normalizePath(item.path);
    const at = index.get(key);
    if (matchesFilter(item, filter)) {
      if (at === undefined) {
        index.set(key, out.length);
        out.push(item);
        reorder = true;
      } else out[at] = item;
      changed = true;
    } else if (at !== undefined && out[at] !== null) {
      out[at] = null;
      index.delete(key);
      reorder = true;
      changed = true;
    }
  }
  if (!changed) return items as MediaItem[];
  const kept = out.filter((i): i is MediaItem => i !== null);
  return reorder ? sortItems(kept, filter.sortBy) : kept;
}
