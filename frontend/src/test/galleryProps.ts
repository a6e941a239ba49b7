import { vi } from "vitest";
import type { GalleryProps } from "../gallery/Gallery";
import type { MediaItem } from "../types";

/** The gallery's props for a component test: the given items, every callback a mock, then `over`. */
export function galleryProps(items: MediaItem[], over: Partial<GalleryProps> = {}): GalleryProps {
  return {
    items,
    title: "ギャラリー (すべて)",
    gridSize: "medium",
    onChangeGridSize: vi.fn(),
    layoutMode: "Tile",
    onChangeLayoutMode: vi.fn(),
    sortBy: "date_desc",
    onChangeSortBy: vi.fn(),
    selectedExtensions: null,
    onSelectItem: vi.fn(),
    onToggleFavorite: vi.fn(),
    selectedIds: new Set(),
    onToggleSelect: vi.fn(),
    onClearSelection: vi.fn(),
    onBatchFavorite: vi.fn(),
    onBatchDeleteToTrash: vi.fn(),
    onDeleteItem: vi.fn(),
    ...over,
  };
}
