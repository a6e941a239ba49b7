import { vi } from "vitest";
import type { GalleryProps } from "../gallery/Gallery";
import type { MediaItem } from "../types";

/** The gallery's props for a component test: the given items, every callback a mock, then `over`. */
export function galleryProps(items: MediaItem[], over: Partial<GalleryProps> = {}): GalleryProps {
  return {
    items,
    title: "ギャラリー (すべて)",
    view: { gridSize: "medium", layoutMode: "Tile", sortBy: "date_desc" },
    onChangeView: vi.fn(),
    selectedExtensions: null,
    selection: { ids: new Set(), toggle: vi.fn(), clear: vi.fn(), favorite: vi.fn(), deleteToTrash: vi.fn() },
    itemActions: { open: vi.fn(), toggleFavorite: vi.fn(), deleteToTrash: vi.fn() },
    ...over,
  };
}
