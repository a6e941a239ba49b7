// What the gallery shows and where it comes from: the shown list, loaded from
// the catalogue in two stages whenever the filter changes, the temporary
// folders' items beside it, and the watched folders. Start-up runs here too:
// the first page comes before the extension counts and the quick rescan.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { matchesFilter, sortItems, type FilterSnapshot } from "../lib/items";
import { useLatest } from "../lib/useLatest";
import { useMounted } from "../lib/useMounted";
import { BackendApi, EMPTY_SCAN_RESULT } from "../shell/backendApi";
import { createSharedExtensionCounts, type SharedExtensionCounts } from "../shell/extensionCounts";
import { isInShell } from "../shell/transport";
import type { MediaItem, SearchFilter } from "../types";
import type { EarlyRead, Startup } from "./startup";
import { mergeShownItems, mergeTempFolders, type SyncBatch } from "./syncMerge";
import { NO_TEMP, withoutTempFolder, withTempFolder, type TempFolderState } from "./tempFolders";
import type { Filters } from "./useFilters";
import type { SettingsChain } from "./useSettingsChain";

export const FIRST_PAGE = 500;
export const FULL_PAGE = 100_000;

/** The catalogue query for a filter, keys in the back end's order, unset ones left out. */
export function buildSearchFilter(f: FilterSnapshot, limit: number): SearchFilter {
  const filter: Record<string, unknown> = {};
  const query = f.debouncedQuery.trim();
  if (query) filter.query = query;
  if (f.selectedFolder) filter.folder_path = f.selectedFolder;
  if (f.selectedMediaTypes) filter.media_types = [...f.selectedMediaTypes];
  if (f.selectedExtensions) filter.extensions = [...f.selectedExtensions];
  filter.only_favorites = f.onlyFavorites;
  filter.only_with_metadata = f.onlyWithMetadata;
  filter.only_without_metadata = f.onlyWithoutMetadata;
  filter.sort_by = f.sortBy;
  filter.limit = limit;
  filter.offset = 0;
  return filter as unknown as SearchFilter;
}

/** The key of a first page: the catalogue query it answers. */
export const pageKey = (filter: SearchFilter): string => JSON.stringify(filter);

export interface Library {
  items: MediaItem[];
  /** False until a load has shown its first page: before that an empty list means nothing yet. */
  isListAnswered: boolean;
  temp: TempFolderState;
  watchedFolders: string[];
  /** The items and temporary folders of the last commit, for answers and event handlers. */
  latest: { readonly current: { items: MediaItem[]; temp: TempFolderState } };
  /** The one source of extension counts for the gallery and the sidebar. */
  extensionCounts: SharedExtensionCounts;
  /** (Re)builds the shown list from the filter of the last commit; the last load started wins. */
  loadItems(): Promise<void>;
  refreshWatchedFolders(): Promise<void>;
  openTempFolder(path: string, found: readonly MediaItem[]): void;
  closeTempFolder(path: string): void;
  /** Sets the favourite flag of the listed items with these ids. */
  markFavorite(ids: ReadonlySet<string>, flag: boolean): void;
  dropItems(gone: (item: MediaItem) => boolean): void;
  /** Merges a batch of the watcher into the temporary folders and, by the filter given, the shown list. */
  mergeBatch(batch: SyncBatch, filter: FilterSnapshot): void;
}

/** `startup`: the reads sent before the page mounted; the first load takes them when they asked for its filter. */
export function useLibrary(filters: Filters, settings: SettingsChain, startup?: Startup): Library {
  const mounted = useMounted();
  // With the first load's reads already answered, the first frame holds the tiles and the folders.
  const [firstKey] = useState(() => pageKey(buildSearchFilter(filters.filter, FIRST_PAGE)));
  const [items, setItems] = useState<MediaItem[]>(() => startup?.firstPage.answered(firstKey)?.value ?? []);
  const [isListAnswered, setListAnswered] = useState(() => startup?.firstPage.answered(firstKey) != null);
  const [temp, setTemp] = useState<TempFolderState>(NO_TEMP);
  // The folders do not depend on the filter: the early answer stands whatever it was read with.
  const [watchedFolders, setWatchedFolders] = useState<string[]>(() => startup?.watchedFolders.answered()?.value ?? []);
  const latest = useLatest({ items, temp });
  const extensionCounts = useMemo(() => createSharedExtensionCounts(), []);
  const filterNow = filters.latest;

  // Every load takes a number and only the latest one is shown.
  const loadCounter = useRef(0);
  // Settles once the latest load's first page has been answered (or dropped).
  const firstPage = useRef<Promise<void>>(Promise.resolve());
  const startLoad = useCallback(async (early?: EarlyRead<MediaItem[]>) => {
    const load = ++loadCounter.current;
    const f = filterNow.current;
    const { tempFolders, tempFolderItems } = latest.current.temp;
    const isLatest = () => mounted.current && load === loadCounter.current;
    let answered = () => {};
    firstPage.current = new Promise<void>((resolve) => (answered = resolve));

    if (f.selectedTempFolder && tempFolderItems.has(f.selectedTempFolder)) {
      const list = sortItems(tempFolderItems.get(f.selectedTempFolder)!.filter((i) => matchesFilter(i, f)), f.sortBy);
      startTransition(() => {
        setItems(list);
        setListAnswered(true);
      });
      answered();
      return;
    }
    const extra =
      !f.selectedFolder && tempFolders.length > 0
        ? tempFolders.flatMap((t) => (tempFolderItems.get(t.path) ?? []).filter((i) => matchesFilter(i, f)))
        : [];
    const show = (rows: MediaItem[]) => {
      const list = extra.length > 0 ? sortItems([...extra, ...rows], f.sortBy) : rows;
      startTransition(() => {
        setItems(list);
        setListAnswered(true);
      });
    };

    const query = buildSearchFilter(f, FIRST_PAGE);
    const first = await (early?.take(pageKey(query)) ?? BackendApi.getItems(query));
    answered();
    if (!isLatest()) return;
    show(first);
    if (first.length < FIRST_PAGE) return;
    const all = await BackendApi.getItems(buildSearchFilter(f, FULL_PAGE));
    if (!isLatest()) return;
    show(all);
  }, [filterNow, latest, mounted]);
  const loadItems = useCallback(() => {
    // A reload follows whatever may have changed the catalogue; a filter's change changes nothing in it.
    extensionCounts.invalidate();
    return startLoad();
  }, [extensionCounts, startLoad]);

  const showFolders = useCallback(
    async (read: Promise<string[]> | null = null) => {
      const folders = await (read ?? BackendApi.getWatchedFolders());
      if (mounted.current) setWatchedFolders(folders);
    },
    [mounted],
  );
  const refreshWatchedFolders = useCallback(() => showFolders(), [showFolders]);

  // A load with every change of the filter (and once at the start, with the early reads).
  const { filter } = filters;
  useEffect(() => {
    void startLoad(startup?.firstPage);
    void showFolders(startup?.watchedFolders.take(pageKey(buildSearchFilter(filter, FIRST_PAGE))));
  }, [filter, startLoad, showFolders, startup]);

  // The first tiles come first: the start-up rescan and the extension counts
  // wait for the first page of the load the settings left standing (this
  // effect runs after the one that starts it).
  const { loaded, current: settingsNow } = settings;
  const startupRan = useRef(false);
  useEffect(() => {
    if (!loaded || startupRan.current) return;
    startupRan.current = true;
    const rescan = settingsNow().quickScanOnStartup && isInShell();
    void (async () => {
      for (let page = firstPage.current; ; page = firstPage.current) {
        await page;
        if (page === firstPage.current) break;
      }
      if (!mounted.current) return;
      extensionCounts.open();
      if (!rescan) return;
      const r = await BackendApi.quickRescan().catch(() => EMPTY_SCAN_RESULT);
      if (mounted.current && (r.added > 0 || r.updated > 0 || r.deleted > 0)) void loadItems();
    })();
  }, [loaded, settingsNow, extensionCounts, loadItems, mounted]);

  const openTempFolder = useCallback((path: string, found: readonly MediaItem[]) => {
    setTemp((prev) => withTempFolder(prev, path, found, Date.now()));
  }, []);
  const closeTempFolder = useCallback((path: string) => setTemp((prev) => withoutTempFolder(prev, path)), []);
  const markFavorite = useCallback((ids: ReadonlySet<string>, flag: boolean) => {
    setItems((prev) => prev.map((i) => (ids.has(i.id) ? { ...i, is_favorite: flag } : i)));
  }, []);
  const dropItems = useCallback((gone: (item: MediaItem) => boolean) => setItems((prev) => prev.filter((i) => !gone(i))), []);
  const mergeBatch = useCallback(
    ({ deleted, created }: SyncBatch, f: FilterSnapshot) => {
      const tempFolders = latest.current.temp.tempFolders;
      extensionCounts.invalidate();
      setTemp((prev) => mergeTempFolders(prev, deleted, created) ?? prev);
      setItems((prev) => mergeShownItems(prev, deleted, created, f, tempFolders));
    },
    [extensionCounts, latest],
  );

  return useMemo(
    () => ({
      items,
      isListAnswered,
      temp,
      watchedFolders,
      latest,
      extensionCounts,
      loadItems,
      refreshWatchedFolders,
      openTempFolder,
      closeTempFolder,
      markFavorite,
      dropItems,
      mergeBatch,
    }),
    [items, isListAnswered, temp, watchedFolders, latest, extensionCounts, loadItems, refreshWatchedFolders, openTempFolder, closeTempFolder, markFavorite, dropItems, mergeBatch],
  );
}
