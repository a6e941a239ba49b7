// The sidebar's folder actions: watching a folder, giving one up, and the
// temporary previews. Each waits for the step before it; a refusal of the
// back end is told and ends the action.
import { useCallback, useMemo } from "react";
import { selectFolder, selectTempFolder } from "../lib/filterEntries";
import { isPathUnder } from "../lib/paths";
import { useMounted } from "../lib/useMounted";
import { BackendApi } from "../shell/backendApi";
import { confirmAction } from "../shell/confirm";
import type { Filters } from "./useFilters";
import type { Library } from "./useLibrary";

export interface FolderActions {
  /** Picks a folder, scans and watches it, then shows it. */
  add(): Promise<void>;
  /** Asks first; then the folder is no longer watched and its items leave the catalogue. */
  remove(path: string): Promise<void>;
  /** Picks a folder and opens it as a temporary preview. */
  addTemp(): Promise<void>;
  removeTemp(path: string): Promise<void>;
  /** Adds a temporary folder to the library, then closes its preview. */
  promoteTemp(path: string): Promise<void>;
}

export interface FolderDeps {
  filters: Pick<Filters, "change">;
  library: Pick<Library, "loadItems" | "refreshWatchedFolders" | "openTempFolder" | "closeTempFolder">;
  report: (error: string) => void;
}

export function useFolders({ filters, library, report }: FolderDeps): FolderActions {
  const mounted = useMounted();
  const { change } = filters;
  const { loadItems, refreshWatchedFolders, openTempFolder, closeTempFolder } = library;

  const add = useCallback(async () => {
    const path = await BackendApi.selectFolder();
    if (!path) return;
    const scan = await BackendApi.scanFolder(path);
    await refreshWatchedFolders();
    if (!scan.ok) {
      // What the scan stored before it failed is in the catalogue: show that.
      report(scan.error);
      void loadItems();
      return;
    }
    change(selectFolder(path));
    void loadItems();
  }, [refreshWatchedFolders, change, loadItems, report]);

  const remove = useCallback(
    async (path: string) => {
      const yes = await confirmAction(`「${path}」の監視を解除しますか？\n（※実際のファイルは削除されません）`);
      if (!yes) return;
      const removed = await BackendApi.removeWatchedFolder(path, true);
      await refreshWatchedFolders();
      if (!removed.ok) return report(removed.error);
      change((f) => (f.selectedFolder !== null && isPathUnder(f.selectedFolder, path) ? { selectedFolder: null } : {}));
      void loadItems();
    },
    [refreshWatchedFolders, change, loadItems, report],
  );

  const addTemp = useCallback(async () => {
    const path = await BackendApi.selectFolder();
    if (!path) return;
    const found = await BackendApi.scanTempFolder(path);
    if (!mounted.current) return;
    openTempFolder(path, found);
    change(selectTempFolder(path));
  }, [openTempFolder, change, mounted]);

  const removeTemp = useCallback(
    async (path: string) => {
      await BackendApi.unwatchTempFolder(path);
      if (!mounted.current) return;
      closeTempFolder(path);
      change((f) => (f.selectedTempFolder === path ? { selectedTempFolder: null } : {}));
    },
    [closeTempFolder, change, mounted],
  );

  const promoteTemp = useCallback(
    async (path: string) => {
      const scan = await BackendApi.scanFolder(path);
      await refreshWatchedFolders();
      // A failed scan leaves the preview open, so nothing seems to be in the library that is not.
      if (!scan.ok) return report(scan.error);
      await removeTemp(path);
      change(() => ({ selectedFolder: path }));
      void loadItems();
    },
    [refreshWatchedFolders, removeTemp, change, loadItems, report],
  );

  return useMemo(() => ({ add, remove, addTemp, removeTemp, promoteTemp }), [add, remove, addTemp, removeTemp, promoteTemp]);
}
