// The user's settings: read once at the start, then written back whole on
// every change of a persisted value and 10 s after the window last moved or
// resized, every save through one chain.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useMounted } from "../lib/useMounted";
import { appWindow } from "../shell/appWindow";
import { BackendApi } from "../shell/backendApi";
import { subscriptions } from "../shell/subscriptions";
import { isInShell } from "../shell/transport";
import type { AppSettings, PhysicalPosition, PhysicalSize } from "../types";
import { createSaveChain } from "./saveChain";
import type { EarlyRead } from "./startup";
import { INITIAL_PERSISTED, persistedFromRecord, settingsRecord, type GeometryFields, type PersistedState } from "./settings";

export const GEOMETRY_SAVE_MS = 10_000;

/** What a geometry save adds to the record: the size and position only of a window that is neither maximised nor tiny. */
export function geometryFields(maximized: boolean, position?: PhysicalPosition, size?: PhysicalSize): GeometryFields {
  if (maximized || !position || !size || size.width <= 200 || size.height <= 200) return { is_maximized: maximized };
  return { is_maximized: false, window_x: position.x, window_y: position.y, window_width: size.width, window_height: size.height };
}

export interface SettingsChain {
  /** The values of the last render. */
  persisted: PersistedState;
  /** The latest values, changes still being rendered included: what a save sends and a change starts from. */
  current(): PersistedState;
  /** Changes the values and, once the stored ones have been read, saves them. */
  update(change: (p: PersistedState) => PersistedState, lowPriority?: boolean): void;
  /** True once the stored record has been read. */
  loaded: boolean;
  /** Saves the current values; resolves once a save that started after the call has ended. */
  save(): Promise<void>;
}

/** `early`: the settings read sent before the page mounted, in place of the hook's own. */
export function useSettingsChain(early?: EarlyRead<AppSettings>): SettingsChain {
  const mounted = useMounted();
  // Stored settings already read start the page with them, so the first frame draws them.
  const [persisted, setPersisted] = useState<PersistedState>(() => {
    const stored = early?.answered();
    return stored ? persistedFromRecord(stored.value) : INITIAL_PERSISTED;
  });
  // Runs ahead of the commit, so a save built from it never misses a change still being rendered.
  const latest = useRef(persisted);
  const [loaded, setLoaded] = useState(() => early?.answered() != null);
  // Nothing is saved before the stored record is read: a save then would overwrite it with the defaults.
  const loadedNow = useRef(loaded);

  const saver = useMemo(() => createSaveChain(() => settingsRecord(latest.current), BackendApi.saveAppSettings), []);

  const update = useCallback(
    (change: (p: PersistedState) => PersistedState, lowPriority = false) => {
      const next = change(latest.current);
      if (next === latest.current) return;
      latest.current = next;
      if (lowPriority) startTransition(() => setPersisted(next));
      else setPersisted(next);
      if (loadedNow.current) void saver.request();
    },
    [saver],
  );

  // Read once (StrictMode runs effects twice); the record is saved back at once, whole.
  const requested = useRef(false);
  useEffect(() => {
    if (requested.current) return;
    requested.current = true;
    const read = early?.take();
    if (loadedNow.current) {
      void saver.request();
      return;
    }
    void (read ?? BackendApi.getAppSettings()).then((record) => {
      if (!mounted.current) return;
      const next = persistedFromRecord(record);
      latest.current = next;
      setPersisted(next);
      loadedNow.current = true;
      setLoaded(true);
      void saver.request();
    });
  }, [saver, mounted, early]);

  // Window geometry: saved 10 s after the last move or resize.
  useEffect(() => {
    if (!loaded || !isInShell()) return;
    const subs = subscriptions();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const saveGeometry = async () => {
      try {
        const maximized = await appWindow.isMaximized();
        const geometry = maximized
          ? geometryFields(true)
          : geometryFields(false, ...(await Promise.all([appWindow.outerPosition(), appWindow.innerSize()])));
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
  }, [loaded, saver]);

  const current = useCallback(() => latest.current, []);
  const save = useCallback(() => saver.request(), [saver]);
  return useMemo(() => ({ persisted, current, update, loaded, save }), [persisted, current, update, loaded, save]);
}
