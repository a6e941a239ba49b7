import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Gallery } from "../gallery/Gallery";
import type { ActiveFilterChip } from "../gallery/GalleryHeader";
import { galleryTitle } from "../gallery/headerRules";
import { activeChips, resetAll, selectFolder, selectTempFolder, type FilterEdit } from "../lib/filterEntries";
import { matchesFilter, sortItems, type FilterSnapshot, type FilterState } from "../lib/items";
import { isPathUnder, lastPathSegment, normalizePath } from "../lib/paths";
import { appWindow } from "../shell/appWindow";
import { BackendApi, EMPTY_SCAN_RESULT } from "../shell/backendApi";
import { confirmAction } from "../shell/confirm";
import { createSharedExtensionCounts, ExtensionCountsContext } from "../shell/extensionCounts";
import { subscriptions } from "../shell/subscriptions";
import { isInShell } from "../shell/transport";
import { useLatest } from "../lib/useLatest";
import type { BatchSyncPayload, DialogSettings, MediaItem, ScanProgress, SearchFilter, TempFolder } from "../types";
import { createSaveChain } from "./saveChain";
import {
  applyDialogRecord,
  dialogSettings,
  INITIAL_PERSISTED,
  PERSISTED_FILTER_KEYS,
  persistedFromRecord,
  pick,
  settingsRecord,
  type GeometryFields,
  type PersistedState,
} from "./settings";
import { HelpGuide } from "../dialogs/HelpGuide";
import { SettingsDialog } from "../dialogs/SettingsDialog";
import { Sidebar } from "../sidebar/Sidebar";
import { TitleBar } from "../titlebar/TitleBar";
import { MediaViewer } from "../viewer/MediaViewer";
import { combineBatches, mergeShownItems, mergeTempFolders, type SyncBatch, type TempFolderState } from "./syncMerge";
import { FailureNotice, type Failure } from "./FailureNotice";
import "./App.css";

export const FIRST_PAGE = 500;
export const FULL_PAGE = 100_000;
const SEARCH_DEBOUNCE_MS = 300;
const RELOAD_AFTER_SCAN_MS = 800;
const GEOMETRY_SAVE_MS = 10_000;
export const SYNC_MERGE_MS = 100;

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

/** The filter values the page keeps only while it runs. */
type LocalFilter = Pick<FilterState, "selectedTempFolder" | "debouncedQuery">;

const EMPTY_SELECTION: ReadonlySet<string> = new Set();
const NO_TEMP: TempFolderState = { tempFolders: [], tempFolderItems: new Map() };

export function App() {
  // The twelve persisted values. The ref is their latest value at all times,
  // so a save built from it never misses a change still being rendered.
  const [persisted, setPersisted] = useState<PersistedState>(INITIAL_PERSISTED);
  const persistedRef = useRef(persisted);
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const settingsLoadedRef = useRef(false);

  const [searchQuery, setSearchQuery] = useState("");
  // Like the persisted values, the ref runs ahead of the commit, so that
  // changes in quick succession each start from the one before.
  const [local, setLocal] = useState<LocalFilter>({ selectedTempFolder: null, debouncedQuery: "" });
  const localRef = useRef(local);
  const { selectedTempFolder, debouncedQuery } = local;
  const [temp, setTemp] = useState<TempFolderState>(NO_TEMP);
  const [items, setItems] = useState<MediaItem[]>([]);
  const [watchedFolders, setWatchedFolders] = useState<string[]>([]);
  const [selectedIds, setSelectedIds] = useState<ReadonlySet<string>>(EMPTY_SELECTION);
  const [viewerItem, setViewerItem] = useState<MediaItem | null>(null);
  const [viewerItems, setViewerItems] = useState<MediaItem[] | null>(null);
  const [isInfoOpen, setInfoOpen] = useState(true);
  const [isSettingsOpen, setSettingsOpen] = useState(false);
  const [isHelpOpen, setHelpOpen] = useState(false);
  const [scanProgress, setScanProgress] = useState<ScanProgress | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);

  const saver = useMemo(() => createSaveChain(() => settingsRecord(persistedRef.current), BackendApi.saveAppSettings), []);

  const updatePersisted = useCallback(
    (change: (p: PersistedState) => PersistedState, lowPriority = false) => {
      const next = change(persistedRef.current);
      if (next === persistedRef.current) return;
      persistedRef.current = next;
      if (lowPriority) startTransition(() => setPersisted(next));
      else setPersisted(next);
      if (settingsLoadedRef.current) void saver.request();
    },
    [saver],
  );

  const filter = useMemo<FilterSnapshot>(
    () => ({
      selectedFolder: persisted.selectedFolder,
      selectedTempFolder,
      debouncedQuery,
      selectedMediaTypes: persisted.selectedMediaTypes,
      selectedExtensions: persisted.selectedExtensions,
      onlyFavorites: persisted.onlyFavorites,
      onlyWithMetadata: persisted.onlyWithMetadata,
      onlyWithoutMetadata: persisted.onlyWithoutMetadata,
      sortBy: persisted.sortBy,
    }),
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

  // What asynchronous work and event handlers read: the state of the last commit.
  const filterSnapshot = useLatest(filter);
  const latest = useLatest({ temp, items, viewerItem, selectedIds });

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const extensionCounts = useMemo(() => createSharedExtensionCounts(), []);

  // Item loading: every load takes a number and only the latest one is shown.
  const loadCounter = useRef(0);
  // Settles once the latest load's first page has been answered (or dropped).
  const firstPage = useRef<Promise<void>>(Promise.resolve());
  const loadItems = useCallback(async () => {
    const load = ++loadCounter.current;
    const f = filterSnapshot.current;
    const { tempFolders, tempFolderItems } = latest.current.temp;
    const isLatest = () => alive.current && load === loadCounter.current;
    // A reload follows whatever may have changed the catalogue.
    extensionCounts.invalidate();
    let answered = () => {};
    firstPage.current = new Promise<void>((resolve) => (answered = resolve));

    if (f.selectedTempFolder && tempFolderItems.has(f.selectedTempFolder)) {
      const list = sortItems(tempFolderItems.get(f.selectedTempFolder)!.filter((i) => matchesFilter(i, f)), f.sortBy);
      startTransition(() => setItems(list));
      answered();
      return;
    }
    const extra =
      !f.selectedFolder && tempFolders.length > 0
        ? tempFolders.flatMap((t) => (tempFolderItems.get(t.path) ?? []).filter((i) => matchesFilter(i, f)))
        : [];
    const show = (rows: MediaItem[]) => {
      const list = extra.length > 0 ? sortItems([...extra, ...rows], f.sortBy) : rows;
      startTransition(() => setItems(list));
    };

    const first = await BackendApi.getItems(buildSearchFilter(f, FIRST_PAGE));
    answered();
    if (!isLatest()) return;
    show(first);
    if (first.length < FIRST_PAGE) return;
    const all = await BackendApi.getItems(buildSearchFilter(f, FULL_PAGE));
    if (!isLatest()) return;
    show(all);
  }, [extensionCounts]);

  const refreshWatchedFolders = useCallback(async () => {
    const folders = await BackendApi.getWatchedFolders();
    if (alive.current) setWatchedFolders(folders);
  }, []);

  // A load with every change of the filter (and once at the start).
  useEffect(() => {
    void loadItems();
    void refreshWatchedFolders();
  }, [filter, loadItems, refreshWatchedFolders]);

  useEffect(() => {
    const t = setTimeout(() => {
      if (localRef.current.debouncedQuery === searchQuery) return;
      localRef.current = { ...localRef.current, debouncedQuery: searchQuery };
      setLocal(localRef.current);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [searchQuery]);

  // Settings: read once; then the rescan, and the first save of the record.
  const settingsRequested = useRef(false);
  useEffect(() => {
    if (settingsRequested.current) return;
    settingsRequested.current = true;
    void BackendApi.getAppSettings().then((record) => {
      if (!alive.current) return;
      const next = persistedFromRecord(record);
      persistedRef.current = next;
      setPersisted(next);
      settingsLoadedRef.current = true;
      setSettingsLoaded(true);
      void saver.request();
    });
  }, [saver]);

  // The first tiles come first: the start-up rescan and the extension counts
  // wait for the first page of the load the settings left standing (this
  // effect runs after the one that starts it).
  const startupRan = useRef(false);
  useEffect(() => {
    if (!settingsLoaded || startupRan.current) return;
    startupRan.current = true;
    const rescan = persistedRef.current.quickScanOnStartup && isInShell();
    void (async () => {
      for (let page = firstPage.current; ; page = firstPage.current) {
        await page;
        if (page === firstPage.current) break;
      }
      if (!alive.current) return;
      extensionCounts.open();
      if (!rescan) return;
      const r = await BackendApi.quickRescan().catch(() => EMPTY_SCAN_RESULT);
      if (alive.current && (r.added > 0 || r.updated > 0 || r.deleted > 0)) void loadItems();
    })();
  }, [settingsLoaded, extensionCounts, loadItems]);

  // Window geometry: saved 10 s after the last move or resize.
  useEffect(() => {
    if (!settingsLoaded || !isInShell()) return;
    const subs = subscriptions();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const saveGeometry = async () => {
      try {
        const maximized = await appWindow.isMaximized();
        const geometry: GeometryFields = { is_maximized: maximized };
        if (!maximized) {
          const [pos, size] = await Promise.all([appWindow.outerPosition(), appWindow.innerSize()]);
          if (size.width > 200 && size.height > 200) {
            Object.assign(geometry, { window_x: pos.x, window_y: pos.y, window_width: size.width, window_height: size.height });
          }
        }
        if (subs.open) await saver.request(geometry);
      } catch {
        // The shell will store the geometry when the window closes.
      }
    };
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(() => void saveGeometry(), GEOMETRY_SAVE_MS);
    };
    subs.add(appWindow.onMoved(restart));
    subs.add(appWindow.onResized(restart));
    return () => {
      subs.end();
      clearTimeout(timer);
    };
  }, [settingsLoaded, saver]);

  // Back-end events. Handlers read state through refs, never through what they captured.
  const scanTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const onScan = useLatest((p: ScanProgress) => {
    setScanProgress(p);
    if (p && (p.total === 0 || p.current >= p.total)) {
      const t = setTimeout(() => {
        scanTimers.current.delete(t);
        if (!alive.current) return;
        setScanProgress(null);
        void loadItems();
      }, RELOAD_AFTER_SCAN_MS);
      scanTimers.current.add(t);
    }
  });
  // A burst of files reaches the page as many payloads in quick succession;
  // they are merged together once per short while, so the list is rebuilt
  // and laid out a few times a second instead of once for every payload.
  const pendingSync = useRef<BatchSyncPayload[]>([]);
  const syncTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const merge = useLatest(({ deleted, created }: SyncBatch) => {
    extensionCounts.invalidate();
    const f = filterSnapshot.current;
    const { temp: tempNow, items: shown, viewerItem: viewing } = latest.current;
    setTemp((prev) => mergeTempFolders(prev, deleted, created) ?? prev);
    if (deleted.size > 0) {
      if (viewing && deleted.has(normalizePath(viewing.path))) setViewerItem(null);
      const gone = shown.filter((i) => deleted.has(normalizePath(i.path))).map((i) => i.id);
      if (gone.length > 0) {
        setSelectedIds((prev) => {
          if (!gone.some((id) => prev.has(id))) return prev;
          const next = new Set(prev);
          gone.forEach((id) => next.delete(id));
          return next;
        });
      }
    }
    setItems((prev) => mergeShownItems(prev, deleted, created, f, tempNow.tempFolders));
  });

  useEffect(() => {
    const subs = subscriptions();
    subs.add(BackendApi.onScanProgress(subs.guard((p) => onScan.current(p))));
    const onSync = (p: BatchSyncPayload) => {
      pendingSync.current.push(p);
      syncTimer.current ??= setTimeout(() => {
        syncTimer.current = undefined;
        const payloads = pendingSync.current;
        pendingSync.current = [];
        if (alive.current) merge.current(combineBatches(payloads));
      }, SYNC_MERGE_MS);
    };
    subs.add(BackendApi.onBatchSync(subs.guard(onSync)));
    const timers = scanTimers.current;
    return () => {
      subs.end();
      timers.forEach((t) => clearTimeout(t));
      timers.clear();
      clearTimeout(syncTimer.current);
      syncTimer.current = undefined;
      pendingSync.current = [];
    };
  }, []);

  // A write the back end refused: what the page shows stays as it was, and the user is told.
  const failureSerial = useRef(0);
  const reportFailure = useCallback((error: string) => {
    if (alive.current) setFailure({ error, serial: ++failureSerial.current });
  }, []);
  const dismissFailure = useCallback(() => setFailure(null), []);

  // Filter actions.
  const clearSelection = useCallback(() => setSelectedIds(EMPTY_SELECTION), []);

  /** Applies a change of the filter as it stands now, as a low-priority update. */
  const changeFilter = useCallback(
    (edit: FilterEdit, clearsSelection = false) => {
      const change = edit({ ...pick(persistedRef.current, PERSISTED_FILTER_KEYS), ...localRef.current });
      const kept = pick(change, PERSISTED_FILTER_KEYS);
      if (Object.keys(kept).length > 0) updatePersisted((p) => ({ ...p, ...kept }), true);
      const next = { ...localRef.current, ...pick(change, ["selectedTempFolder", "debouncedQuery"]) };
      if (next.selectedTempFolder !== localRef.current.selectedTempFolder || next.debouncedQuery !== localRef.current.debouncedQuery) {
        localRef.current = next;
        startTransition(() => setLocal(next));
      }
      // A search text cleared here skips the debounce, and the box shows it at once.
      if (change.debouncedQuery !== undefined) setSearchQuery(change.debouncedQuery);
      if (clearsSelection) clearSelection();
    },
    [updatePersisted, clearSelection],
  );
  // Every change chosen in the sidebar empties the selection.
  const onSidebarFilter = useCallback((edit: FilterEdit) => changeFilter(edit, true), [changeFilter]);
  const onResetAllFilters = useCallback(() => changeFilter(resetAll, true), [changeFilter]);

  // Folder actions.
  const onAddFolder = useCallback(async () => {
    const path = await BackendApi.selectFolder();
    if (!path) return;
    const scan = await BackendApi.scanFolder(path);
    await refreshWatchedFolders();
    if (!scan.ok) {
      // What the scan stored before it failed is in the catalogue: show that.
      reportFailure(scan.error);
      void loadItems();
      return;
    }
    changeFilter(selectFolder(path));
    void loadItems();
  }, [refreshWatchedFolders, changeFilter, loadItems, reportFailure]);

  const onRemoveFolder = useCallback(
    async (path: string) => {
      const yes = await confirmAction(`「${path}」の監視を解除しますか？\n（※実際のファイルは削除されません）`);
      if (!yes) return;
      const removed = await BackendApi.removeWatchedFolder(path, true);
      await refreshWatchedFolders();
      if (!removed.ok) return reportFailure(removed.error);
      changeFilter((f) => (f.selectedFolder !== null && isPathUnder(f.selectedFolder, path) ? { selectedFolder: null } : {}));
      void loadItems();
    },
    [refreshWatchedFolders, changeFilter, loadItems, reportFailure],
  );

  const onAddTempFolder = useCallback(async () => {
    const path = await BackendApi.selectFolder();
    if (!path) return;
    const found = await BackendApi.scanTempFolder(path);
    if (!alive.current) return;
    const list = found.map((i) => ({ ...i, is_temp: true }));
    const folder: TempFolder = { id: `temp-${Date.now()}`, name: lastPathSegment(path) || path, path, item_count: list.length };
    setTemp((prev) => {
      const map = new Map(prev.tempFolderItems);
      map.set(path, list);
      return { tempFolders: [...prev.tempFolders.filter((t) => t.path !== path), folder], tempFolderItems: map };
    });
    changeFilter(selectTempFolder(path));
  }, [changeFilter]);

  const onRemoveTempFolder = useCallback(async (path: string) => {
    await BackendApi.unwatchTempFolder(path);
    if (!alive.current) return;
    setTemp((prev) => {
      const map = new Map(prev.tempFolderItems);
      map.delete(path);
      return { tempFolders: prev.tempFolders.filter((t) => t.path !== path), tempFolderItems: map };
    });
    changeFilter((f) => (f.selectedTempFolder === path ? { selectedTempFolder: null } : {}));
  }, [changeFilter]);

  const onPromoteTempFolder = useCallback(
    async (path: string) => {
      const scan = await BackendApi.scanFolder(path);
      await refreshWatchedFolders();
      // A failed scan leaves the preview open, so nothing seems to be in the library that is not.
      if (!scan.ok) return reportFailure(scan.error);
      await onRemoveTempFolder(path);
      changeFilter(() => ({ selectedFolder: path }));
      void loadItems();
    },
    [refreshWatchedFolders, onRemoveTempFolder, changeFilter, loadItems, reportFailure],
  );

  // Item actions.
  const onToggleFavorite = useCallback(async (id: string, flag: boolean) => {
    const listed = latest.current.items.find((i) => i.id === id);
    if (listed?.is_temp) return;
    const stored = await BackendApi.toggleFavorite(id, flag);
    if (!alive.current) return;
    if (!stored.ok) return reportFailure(stored.error);
    const mark = (i: MediaItem) => (i.id === id ? { ...i, is_favorite: flag } : i);
    setItems((prev) => prev.map(mark));
    setViewerItems((prev) => (prev ? prev.map(mark) : prev));
    setViewerItem((prev) => (prev && prev.id === id ? { ...prev, is_favorite: flag } : prev));
  }, [reportFailure]);

  const onToggleSelect = useCallback((id: string) => {
    setSelectedIds((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);

  const onBatchFavorite = useCallback(async (flag: boolean) => {
    const ids = [...latest.current.selectedIds];
    const stored = new Set<string>();
    let error: string | null = null;
    for (const id of ids) {
      const item = latest.current.items.find((i) => i.id === id);
      if (!item || item.is_temp) continue;
      const r = await BackendApi.toggleFavorite(id, flag);
      // The catalogue refused: the rest would wait for it and fail alike.
      if (!r.ok) {
        error = r.error;
        break;
      }
      stored.add(id);
    }
    if (!alive.current) return;
    if (stored.size > 0) setItems((prev) => prev.map((i) => (stored.has(i.id) ? { ...i, is_favorite: flag } : i)));
    if (error !== null) reportFailure(error);
  }, [reportFailure]);

  const onBatchDeleteToTrash = useCallback(async () => {
    const ids = [...latest.current.selectedIds];
    const yes = await confirmAction(`選択した ${ids.length} 件のファイルをゴミ箱に移動しますか？`);
    if (!yes) return;
    // Each file on its own: one that cannot be moved stays listed and selected.
    const moved = new Set<string>();
    let error: string | null = null;
    for (const id of ids) {
      const item = latest.current.items.find((i) => i.id === id);
      if (!item) continue;
      const r = await BackendApi.deleteToTrash(item.path);
      if (r.ok) moved.add(id);
      else error ??= r.error;
    }
    if (!alive.current) return;
    setItems((prev) => prev.filter((i) => !moved.has(i.id)));
    if (error === null) setSelectedIds(EMPTY_SELECTION);
    else {
      setSelectedIds((prev) => new Set([...prev].filter((id) => !moved.has(id))));
      reportFailure(error);
    }
  }, [reportFailure]);

  const onSelectItem = useCallback((item: MediaItem, list?: MediaItem[]) => {
    setViewerItem(item);
    setViewerItems(list ?? null);
  }, []);

  const onViewerDelete = useCallback(async (path: string) => {
    const moved = await BackendApi.deleteToTrash(path);
    if (!alive.current) return;
    if (!moved.ok) return reportFailure(moved.error);
    setItems((prev) => prev.filter((i) => i.path !== path));
    setViewerItem(null);
  }, [reportFailure]);

  // The tile menu's delete: the tile stays until the watcher reports the file gone.
  const onMenuDelete = useCallback(async (item: MediaItem) => {
    const moved = await BackendApi.deleteToTrash(item.path);
    if (!moved.ok) reportFailure(moved.error);
  }, [reportFailure]);

  // Settings dialog.
  const onUpdateSettings = useCallback(
    (record: Partial<DialogSettings>) => updatePersisted((p) => applyDialogRecord(p, record)),
    [updatePersisted],
  );
  const onSaveSettings = useCallback(() => saver.request(), [saver]);

  // Header texts.
  const chipSource = { ...filter, tempFolders: temp.tempFolders };
  const title = galleryTitle(chipSource);
  const activeFilters: ActiveFilterChip[] = activeChips(chipSource).map(({ entry, chip }) => ({
    id: chip.id,
    label: chip.label,
    icon: entry.icon({ size: 11, active: true, value: chip.value }),
    onRemove: () => changeFilter(chip.remove, entry.chip?.clearsSelection),
  }));

  const openHelp = useCallback(() => setHelpOpen(true), []);

  return (
    <ExtensionCountsContext.Provider value={extensionCounts}>
    <div className="app-frame">
      <TitleBar
        isSidebarOpen={persisted.isSidebarOpen}
        onToggleSidebar={() => updatePersisted((p) => ({ ...p, isSidebarOpen: !p.isSidebarOpen }))}
        searchQuery={searchQuery}
        onSearchChange={setSearchQuery}
        onOpenSettings={() => setSettingsOpen(true)}
        scanProgress={scanProgress}
      />
      {/* Under the viewer the gallery is not painted: it would cost every frame while the viewer moves on. */}
      <div className={viewerItem ? "app-frame__body app-frame__body--covered" : "app-frame__body"}>
        <Sidebar
          isOpen={persisted.isSidebarOpen}
          filter={filter}
          onChangeFilter={onSidebarFilter}
          watchedFolders={watchedFolders}
          onAddFolder={() => void onAddFolder()}
          onRemoveFolder={(path) => void onRemoveFolder(path)}
          tempFolders={temp.tempFolders}
          onAddTempFolder={() => void onAddTempFolder()}
          onRemoveTempFolder={(path) => void onRemoveTempFolder(path)}
          onPromoteTempFolder={(path) => void onPromoteTempFolder(path)}
          onOpenHelp={openHelp}
        />
        <Gallery
          items={items}
          title={title}
          activeFilters={activeFilters}
          gridSize={persisted.gridSize}
          onChangeGridSize={(gridSize) => updatePersisted((p) => ({ ...p, gridSize }))}
          layoutMode={persisted.layoutMode}
          onChangeLayoutMode={(layoutMode) => updatePersisted((p) => ({ ...p, layoutMode }))}
          sortBy={persisted.sortBy}
          onChangeSortBy={(sortBy) => updatePersisted((p) => ({ ...p, sortBy }))}
          selectedExtensions={persisted.selectedExtensions}
          onSelectItem={onSelectItem}
          onToggleFavorite={(id, flag) => void onToggleFavorite(id, flag)}
          selectedIds={selectedIds}
          onToggleSelect={onToggleSelect}
          onClearSelection={clearSelection}
          onBatchFavorite={(flag) => void onBatchFavorite(flag)}
          onBatchDeleteToTrash={() => void onBatchDeleteToTrash()}
          onDeleteItem={(item) => void onMenuDelete(item)}
          onOpenFolderDialog={() => void onAddFolder()}
          onOpenHelp={openHelp}
          onResetAllFilters={onResetAllFilters}
          isViewerOpen={viewerItem !== null}
        />
      </div>
      {viewerItem && (
        <MediaViewer
          item={viewerItem}
          allItems={viewerItems ?? items}
          onClose={() => setViewerItem(null)}
          onNavigate={setViewerItem}
          onToggleFavorite={(id, flag) => void onToggleFavorite(id, flag)}
          isInfoOpen={isInfoOpen}
          onToggleInfo={() => setInfoOpen((o) => !o)}
          onDeleteToTrash={(path) => void onViewerDelete(path)}
        />
      )}
      <SettingsDialog
        isOpen={isSettingsOpen}
        onClose={() => setSettingsOpen(false)}
        onRefreshData={() => void loadItems()}
        appSettings={dialogSettings(persisted)}
        onUpdateSettings={onUpdateSettings}
        onSaveSettings={onSaveSettings}
      />
      <HelpGuide isOpen={isHelpOpen} onClose={() => setHelpOpen(false)} />
      <FailureNotice failure={failure} onDismiss={dismissFailure} />
    </div>
    </ExtensionCountsContext.Provider>
  );
}
