// The filter: the persisted part lives in the settings, the temporary folder
// and the search text only here. Every change goes through `change`, which
// works it out from the latest values and applies it as a low-priority
// update, so typing and clicks stay quick while a large list is laid out.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ActiveFilterChip } from "../gallery/GalleryHeader";
import { activeChips, type ChipSource, type FilterEdit } from "../lib/filterEntries";
import type { FilterSnapshot, FilterState } from "../lib/items";
import { useLatest } from "../lib/useLatest";
import { PERSISTED_FILTER_KEYS, pick, type PersistedState } from "./settings";
import type { SettingsChain } from "./useSettingsChain";

export const SEARCH_DEBOUNCE_MS = 300;

/** The filter values the page keeps only while it runs. */
type LocalFilter = Pick<FilterState, "selectedTempFolder" | "debouncedQuery">;
const LOCAL_KEYS = ["selectedTempFolder", "debouncedQuery"] as const;
export const INITIAL_LOCAL_FILTER: LocalFilter = Object.freeze({ selectedTempFolder: null, debouncedQuery: "" });

/** The filter that the settings and the page's own values make together. */
export function filterSnapshot(persisted: PersistedState, local: LocalFilter): FilterSnapshot {
  return {
    selectedFolder: persisted.selectedFolder,
    selectedTempFolder: local.selectedTempFolder,
    debouncedQuery: local.debouncedQuery,
    selectedMediaTypes: persisted.selectedMediaTypes,
    selectedExtensions: persisted.selectedExtensions,
    onlyFavorites: persisted.onlyFavorites,
    onlyWithMetadata: persisted.onlyWithMetadata,
    onlyWithoutMetadata: persisted.onlyWithoutMetadata,
    sortBy: persisted.sortBy,
  };
}

export interface Filters {
  /** The filter of the last render; a new object only when one of its values changed. */
  filter: FilterSnapshot;
  /** The filter of the last commit, for answers and event handlers. */
  latest: { readonly current: FilterSnapshot };
  /** The search box's text as typed; it reaches the filter 300 ms after the last change. */
  searchQuery: string;
  setSearchQuery(text: string): void;
  /** Applies a change worked out from the latest values; a user's narrowing also empties the selection. */
  change(edit: FilterEdit, clearsSelection?: boolean): void;
}

export function useFilters(settings: SettingsChain, clearSelection: () => void): Filters {
  const { persisted, current, update } = settings;
  const [searchQuery, setSearchQuery] = useState("");
  // Like the settings' own value, the ref runs ahead of the commit, so that
  // changes in quick succession each start from the one before.
  const [local, setLocal] = useState<LocalFilter>(INITIAL_LOCAL_FILTER);
  const localNow = useRef(local);

  const changeLocal = useCallback((change: Partial<LocalFilter>, lowPriority: boolean) => {
    const now = localNow.current;
    const next = { ...now, ...change };
    if (next.selectedTempFolder === now.selectedTempFolder && next.debouncedQuery === now.debouncedQuery) return;
    localNow.current = next;
    if (lowPriority) startTransition(() => setLocal(next));
    else setLocal(next);
  }, []);

  useEffect(() => {
    const t = setTimeout(() => changeLocal({ debouncedQuery: searchQuery }, false), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [searchQuery, changeLocal]);

  const change = useCallback(
    (edit: FilterEdit, clearsSelection = false) => {
      const now = current();
      const c = edit({ ...pick(now, PERSISTED_FILTER_KEYS), ...localNow.current });
      const kept = pick(c, PERSISTED_FILTER_KEYS);
      // An edit that leaves every setting as it is saves nothing.
      if (PERSISTED_FILTER_KEYS.some((k) => k in kept && kept[k] !== now[k])) update((p) => ({ ...p, ...kept }), true);
      changeLocal(pick(c, LOCAL_KEYS), true);
      // A search text cleared here skips the debounce, and the box shows it at once.
      if (c.debouncedQuery !== undefined) setSearchQuery(c.debouncedQuery);
      if (clearsSelection) clearSelection();
    },
    [current, update, changeLocal, clearSelection],
  );

  const { selectedTempFolder, debouncedQuery } = local;
  const filter = useMemo<FilterSnapshot>(
    () => filterSnapshot(persisted, { selectedTempFolder, debouncedQuery }),
    // Grid size, layout and the other settings are no part of the filter: they never reload.
    [
      persisted.selectedFolder,
      selectedTempFolder,
      debouncedQuery,
      persisted.selectedMediaTypes,
      persisted.selectedExtensions,
      persisted.onlyFavorites,
      persisted.onlyWithMetadata,
      persisted.onlyWithoutMetadata,
      persisted.sortBy,
    ],
  );
  const latest = useLatest(filter);

  return useMemo(() => ({ filter, latest, searchQuery, setSearchQuery, change }), [filter, latest, searchQuery, change]);
}

/** The gallery's chips for the filter, each removing its own element when closed. */
export function galleryChips(source: ChipSource, change: Filters["change"]): ActiveFilterChip[] {
  return activeChips(source).map(({ entry, chip }) => ({
    id: chip.id,
    label: chip.label,
    icon: entry.icon({ size: 11, active: true, value: chip.value }),
    onRemove: () => change(chip.remove, entry.chip?.clearsSelection),
  }));
}
