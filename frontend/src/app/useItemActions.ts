// What the user does to items: favourites (one, or the selection's), moving
// files to the trash from the viewer, the tile menu or the selection. A write
// the back end refuses changes nothing shown and is told.
import { useCallback, useMemo } from "react";
import { useMounted } from "../lib/useMounted";
import { BackendApi } from "../shell/backendApi";
import { confirmAction } from "../shell/confirm";
import type { MediaItem } from "../types";
import type { Library } from "./useLibrary";
import type { Selection } from "./useSelection";
import type { Viewer } from "./useViewer";

export interface ItemActions {
  /** A temporary item cannot be a favourite: nothing is sent for one. */
  toggleFavorite(id: string, flag: boolean): Promise<void>;
  batchFavorite(flag: boolean): Promise<void>;
  /** Asks first, then moves each selected file on its own. */
  batchDeleteToTrash(): Promise<void>;
  /** The viewer's delete: no question; the item leaves the list and the viewer closes. */
  viewerDeleteToTrash(path: string): Promise<void>;
  /** The tile menu's delete: the tile stays until the watcher reports the file gone. */
  menuDeleteToTrash(item: MediaItem): Promise<void>;
}

export interface ItemDeps {
  library: Pick<Library, "latest" | "markFavorite" | "dropItems">;
  viewer: Pick<Viewer, "markFavorite" | "close">;
  selection: Pick<Selection, "latest" | "clear" | "drop">;
  report: (error: string) => void;
}

export function useItemActions({ library, viewer, selection, report }: ItemDeps): ItemActions {
  const mounted = useMounted();
  const { latest, markFavorite, dropItems } = library;
  const { markFavorite: markViewerFavorite, close: closeViewer } = viewer;
  const { latest: selected, clear: clearSelection, drop: unselect } = selection;
  const listed = useCallback((id: string) => latest.current.items.find((i) => i.id === id), [latest]);

  const toggleFavorite = useCallback(
    async (id: string, flag: boolean) => {
      if (listed(id)?.is_temp) return;
      const stored = await BackendApi.toggleFavorite(id, flag);
      if (!mounted.current) return;
      if (!stored.ok) return report(stored.error);
      markFavorite(new Set([id]), flag);
      markViewerFavorite(id, flag);
    },
    [listed, markFavorite, markViewerFavorite, report, mounted],
  );

  const batchFavorite = useCallback(
    async (flag: boolean) => {
      const stored = new Set<string>();
      let error: string | null = null;
      for (const id of [...selected.current]) {
        const item = listed(id);
        if (!item || item.is_temp) continue;
        const r = await BackendApi.toggleFavorite(id, flag);
        // The catalogue refused: the rest would wait for it and fail alike.
        if (!r.ok) {
          error = r.error;
          break;
        }
        stored.add(id);
      }
      if (!mounted.current) return;
      if (stored.size > 0) markFavorite(stored, flag);
      if (error !== null) report(error);
    },
    [selected, listed, markFavorite, report, mounted],
  );

  const batchDeleteToTrash = useCallback(async () => {
    const ids = [...selected.current];
    const yes = await confirmAction(`選択した ${ids.length} 件のファイルをゴミ箱に移動しますか？`);
    if (!yes) return;
    // Each file on its own: one that cannot be moved stays listed and selected.
    const moved = new Set<string>();
    let error: string | null = null;
    for (const id of ids) {
      const item = listed(id);
      if (!item) continue;
      const r = await BackendApi.deleteToTrash(item.path);
      if (r.ok) moved.add(id);
      else error ??= r.error;
    }
    if (!mounted.current) return;
    dropItems((i) => moved.has(i.id));
    if (error === null) clearSelection();
    else {
      unselect([...moved]);
      report(error);
    }
  }, [selected, listed, dropItems, clearSelection, unselect, report, mounted]);

  const viewerDeleteToTrash = useCallback(
    async (path: string) => {
      const moved = await BackendApi.deleteToTrash(path);
      if (!mounted.current) return;
      if (!moved.ok) return report(moved.error);
      dropItems((i) => i.path === path);
      closeViewer();
    },
    [dropItems, closeViewer, report, mounted],
  );

  const menuDeleteToTrash = useCallback(
    async (item: MediaItem) => {
      const moved = await BackendApi.deleteToTrash(item.path);
      if (!moved.ok) report(moved.error);
    },
    [report],
  );

  return useMemo(
    () => ({ toggleFavorite, batchFavorite, batchDeleteToTrash, viewerDeleteToTrash, menuDeleteToTrash }),
    [toggleFavorite, batchFavorite, batchDeleteToTrash, viewerDeleteToTrash, menuDeleteToTrash],
  );
}
