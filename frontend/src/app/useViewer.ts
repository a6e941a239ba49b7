// The viewer: which item it shows, the list it moves through and whether its
// information panel is open. The item is held by id and looked up in that
// list, so a change to the list (a favourite) shows at once, and no second
// copy of the item has to be kept in step.
import { useCallback, useMemo, useState } from "react";
import { useLatest } from "../lib/useLatest";
import type { MediaItem } from "../types";

interface Shown {
  id: string;
  /** The gallery's list as it stood when the viewer opened; none means the shown list. */
  list: MediaItem[] | null;
}

export interface Viewer {
  /** The item shown, or null while the viewer is closed. */
  item: MediaItem | null;
  /** The list the viewer moves through. */
  items: readonly MediaItem[];
  /** The item of the last commit, for event handlers. */
  latest: { readonly current: MediaItem | null };
  open(item: MediaItem, list?: MediaItem[]): void;
  navigate(item: MediaItem): void;
  close(): void;
  isInfoOpen: boolean;
  toggleInfo(): void;
  /** Sets the favourite flag of the entries with this id in the viewer's own list. */
  markFavorite(id: string, flag: boolean): void;
}

export function useViewer(shownItems: readonly MediaItem[]): Viewer {
  const [shown, setShown] = useState<Shown | null>(null);
  // Kept from one opening to the next; never saved.
  const [isInfoOpen, setInfoOpen] = useState(true);

  const items = shown?.list ?? shownItems;
  const item = useMemo(() => (shown ? (items.find((i) => i.id === shown.id) ?? null) : null), [shown, items]);
  const latest = useLatest(item);

  const open = useCallback((next: MediaItem, list?: MediaItem[]) => setShown({ id: next.id, list: list ?? null }), []);
  const navigate = useCallback((next: MediaItem) => setShown((s) => (s ? { ...s, id: next.id } : s)), []);
  const close = useCallback(() => setShown(null), []);
  const toggleInfo = useCallback(() => setInfoOpen((o) => !o), []);
  const markFavorite = useCallback((id: string, flag: boolean) => {
    setShown((s) => (s?.list ? { ...s, list: s.list.map((i) => (i.id === id ? { ...i, is_favorite: flag } : i)) } : s));
  }, []);

  return useMemo(
    () => ({ item, items, latest, open, navigate, close, isInfoOpen, toggleInfo, markFavorite }),
    [item, items, latest, open, navigate, close, isInfoOpen, toggleInfo, markFavorite],
  );
}
