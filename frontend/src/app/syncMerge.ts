// Merging a "media-items-batch-sync" payload into what the page shows,
// keyed by the paths' comparison form, in one pass per list.
import { matchesFilter, sortItems, type FilterSnapshot } from "../lib/items";
import { isPathUnder, normalizePath } from "../lib/paths";
import type { MediaItem, TempFolder } from "../types";
import type { TempFolderState } from "./tempFolders";

/** One batch in the form the merges take: deleted comparison keys and created items. */
export interface SyncBatch {
  deleted: Set<string>;
  created: MediaItem[];
}

/**
 * Several payloads, in the order they came, as one batch with the same
 * outcome: a path deleted after it was created is gone, one created again
 * after its deletion is back, and the last copy of a file wins.
 */
export function combineBatches(payloads: readonly { created?: unknown; deleted?: readonly string[] | null }[]): SyncBatch {
  const deleted = new Set<string>();
  const created = new Map<string, MediaItem>();
  for (const p of payloads) {
    for (const key of deletedKeys(p?.deleted)) {
      deleted.add(key);
      created.delete(key);
    }
    for (const item of Array.isArray(p?.created) ? (p.created as MediaItem[]) : []) {
      const key = normalizePath(item.path);
      created.delete(key);
      created.set(key, item);
    }
  }
  return { deleted, created: [...created.values()] };
}

export function deletedKeys(deleted: readonly string[] | null | undefined): Set<string> {
  const keys = new Set<string>();
  for (const p of deleted ?? []) if (typeof p === "string") keys.add(normalizePath(p));
  return keys;
}

function isUnderAnyTempFolder(path: string, tempFolders: readonly TempFolder[]): boolean {
  return tempFolders.some((f) => isPathUnder(path, f.path));
}

/** The list without its deleted items, with the position of each remaining path. */
function withoutDeleted(list: readonly MediaItem[], deleted: Set<string>) {
  const out: MediaItem[] = [];
  const index = new Map<string, number>();
  let changed = false;
  for (const item of list) {
    const key = normalizePath(item.path);
    if (deleted.size > 0 && deleted.has(key)) {
      changed = true;
      continue;
    }
    index.set(key, out.length);
    out.push(item);
  }
  return { out, index, changed };
}

/** Drops deleted items and puts created ones in place of or after the listed ones. Null when nothing changed. */
function mergeFolderItems(list: readonly MediaItem[], deleted: Set<string>, created: readonly MediaItem[]): MediaItem[] | null {
  const kept = withoutDeleted(list, deleted);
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
 *
 * One pass over the list, keyed by the created items (a few hundred) rather
 * than by the list (tens of thousands), since a burst of files brings a batch
 * every few dozen milliseconds.
 */
export function mergeShownItems(
  items: readonly MediaItem[],
  deleted: Set<string>,
  created: readonly MediaItem[],
  filter: FilterSnapshot,
  tempFolders: readonly TempFolder[],
): MediaItem[] {
  // The last copy of each created path, and whether it passes the filter.
  const incoming = new Map<string, { item: MediaItem; passes: boolean; placed: boolean }>();
  for (const raw of created) {
    const item = isUnderAnyTempFolder(raw.path, tempFolders) ? { ...raw, is_temp: true } : raw;
    const key = normalizePath(item.path);
    incoming.set(key, { item, passes: matchesFilter(item, filter), placed: false });
  }
  if (deleted.size === 0 && incoming.size === 0) return items as MediaItem[];

  const out: MediaItem[] = [];
  let changed = false;
  let reorder = false;
  for (const listed of items) {
    const key = normalizePath(listed.path);
    if (deleted.has(key)) {
      changed = true;
      continue;
    }
    const next = incoming.size > 0 ? incoming.get(key) : undefined;
    if (next === undefined || next.placed) out.push(listed);
    else if (next.passes) {
      next.placed = true;
      out.push(next.item);
      changed = true;
    } else {
      next.placed = true;
      reorder = true;
      changed = true;
    }
  }
  for (const next of incoming.values()) {
    if (next.placed || !next.passes) continue;
    out.push(next.item);
    reorder = true;
    changed = true;
  }
  if (!changed) return items as MediaItem[];
  return reorder ? sortItems(out, filter.sortBy) : out;
}
