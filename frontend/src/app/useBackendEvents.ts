// What the back end pushes: scan progress for the title bar, with a reload
// once a scan has finished, and the watcher's batches, merged into the shown
// list, the temporary folders, the selection and the viewer without a reload.
import { useEffect, useRef, useState } from "react";
import { normalizePath } from "../lib/paths";
import { useLatest } from "../lib/useLatest";
import { useMounted } from "../lib/useMounted";
import { BackendApi } from "../shell/backendApi";
import { subscriptions } from "../shell/subscriptions";
import type { BatchSyncPayload, ScanProgress } from "../types";
import type { StartupEvents } from "./startup";
import { combineBatches, type SyncBatch } from "./syncMerge";
import type { Filters } from "./useFilters";
import type { Library } from "./useLibrary";
import type { Selection } from "./useSelection";
import type { Viewer } from "./useViewer";

export const RELOAD_AFTER_SCAN_MS = 800;
export const SYNC_MERGE_MS = 100;

export interface EventTargets {
  filters: Pick<Filters, "latest">;
  library: Pick<Library, "latest" | "loadItems" | "mergeBatch">;
  viewer: Pick<Viewer, "latest" | "close">;
  selection: Pick<Selection, "drop">;
}

/**
 * Subscribes once for the page's life; returns the last scan report, or null once a finished scan is reloaded.
 * `early`: the subscriptions made before the page mounted, taken over with what they held.
 */
export function useBackendEvents(targets: EventTargets, early?: StartupEvents): ScanProgress | null {
  const mounted = useMounted();
  const [scanProgress, setScanProgress] = useState<ScanProgress | null>(null);
  // Handlers read the other hooks through refs, never through what they captured.
  const to = useLatest(targets);

  const scanTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  // A burst of files reaches the page as many payloads in quick succession;
  // they are merged together once per short while, so the list is rebuilt
  // and laid out a few times a second instead of once for every payload.
  const pendingSync = useRef<BatchSyncPayload[]>([]);
  const syncTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    const onScan = (p: ScanProgress) => {
      setScanProgress(p);
      if (p && (p.total === 0 || p.current >= p.total)) {
        const t = setTimeout(() => {
          scanTimers.current.delete(t);
          if (!mounted.current) return;
          setScanProgress(null);
          void to.current.library.loadItems();
        }, RELOAD_AFTER_SCAN_MS);
        scanTimers.current.add(t);
      }
    };

    const merge = (batch: SyncBatch) => {
      const { filters, library, viewer, selection } = to.current;
      const { deleted } = batch;
      if (deleted.size > 0) {
        const viewing = viewer.latest.current;
        if (viewing && deleted.has(normalizePath(viewing.path))) viewer.close();
        const gone = library.latest.current.items.filter((i) => deleted.has(normalizePath(i.path))).map((i) => i.id);
        if (gone.length > 0) selection.drop(gone);
      }
      library.mergeBatch(batch, filters.latest.current);
    };

    const onSync = (p: BatchSyncPayload) => {
      pendingSync.current.push(p);
      syncTimer.current ??= setTimeout(() => {
        syncTimer.current = undefined;
        const payloads = pendingSync.current;
        pendingSync.current = [];
        if (mounted.current) merge(combineBatches(payloads));
      }, SYNC_MERGE_MS);
    };

    const subs = subscriptions();
    const scanHandler = subs.guard(onScan);
    const syncHandler = subs.guard(onSync);
    subs.add(early?.scanProgress.take(scanHandler) ?? BackendApi.onScanProgress(scanHandler));
    subs.add(early?.batchSync.take(syncHandler) ?? BackendApi.onBatchSync(syncHandler));
    const timers = scanTimers.current;
    return () => {
      subs.end();
      timers.forEach((t) => clearTimeout(t));
      timers.clear();
      clearTimeout(syncTimer.current);
      syncTimer.current = undefined;
      pendingSync.current = [];
    };
  }, [to, mounted, early]);

  return scanProgress;
}
