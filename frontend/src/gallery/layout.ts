// Where every item of the gallery sits, for the three layouts. Pure and
// allocation-light: a 100,000-item list is laid out in one pass.
import type { GridSize, LayoutMode, MediaItem, Stored } from "../types";

export const GRID_GAP_PX = 10;
export const OVERSCAN_PX = 800;
export const FAST_OVERSCAN_PX = 150;
export const FAST_SCROLL_STEP_PX = 800;
export const FAST_SCROLL_HOLD_MS = 80;
export const WHEEL_ACTIVE_MS = 150;

export interface GridBounds {
  min: number;
  max: number;
}

export const GRID_SIZE_BOUNDS = {
  small: { min: 120, max: 240 },
  medium: { min: 180, max: 320 },
  large: { min: 260, max: 460 },
} as const satisfies Record<GridSize, GridBounds>;

export function isGridSize(value: unknown): value is GridSize {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(GRID_SIZE_BOUNDS, value);
}

/** A stored grid size that names no bounds counts as "medium". */
export function gridBounds(gridSize: Stored<GridSize>): GridBounds {
  return GRID_SIZE_BOUNDS[isGridSize(gridSize) ? gridSize : "medium"];
}

export interface GalleryRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface GalleryLayout {
  layout: GalleryRect[];
  totalHeight: number;
  /**
   * "Masonry" only: the item indices of each column in list order, column c
   * being `items[start[c]]` up to `items[start[c + 1]]`. Without it the
   * rectangles run in rows: no top and no bottom edge is above the one
   * before it, so the list itself can be searched.
   */
  columns?: { start: Int32Array; items: Int32Array };
}

type LayoutItem = Pick<MediaItem, "id" | "media_type" | "width" | "height">;

/** Width-to-height ratio: square cards for audio and text, the pixel size, else a stable ratio from the id. */
export function itemAspectRatio(item: LayoutItem): number {
  if (item.media_type === "audio" || item.media_type === "text") return 1;
  const w = item.width;
  const h = item.height;
  if (typeof w === "number" && typeof h === "number" && w > 0 && h > 0) return w / h;
  let hash = 0;
  const id = item.id ?? "";
  for (let i = 0; i < id.length; i++) hash = (Math.imul(hash, 31) + id.charCodeAt(i)) | 0;
  return 0.65 + ((Math.abs(hash) % 1000) / 1000) * 1.15;
}

/**
 * Columns of "Tile" and "Masonry": the fewest whose cells are no wider than
 * the size's maximum. Wide windows simply get more columns.
 */
export function pickColumnCount(width: number, gridSize: Stored<GridSize>): number {
  const { max } = gridBounds(gridSize);
  const w = Math.max(100, width);
  return Math.max(1, Math.ceil((w - GRID_GAP_PX) / (max + GRID_GAP_PX)));
}

export function computeGalleryLayout(
  items: readonly LayoutItem[],
  layoutMode: Stored<LayoutMode>,
  gridSize: Stored<GridSize>,
  containerWidth: number,
): GalleryLayout {
  const n = items.length;
  if (n === 0 || !(containerWidth > 0)) return { layout: [], totalHeight: 0 };
  const W = Math.max(100, containerWidth);
  const bounds = gridBounds(gridSize);
  if (layoutMode === "River") return riverLayout(items, W, bounds);

  const columns = pickColumnCount(W, gridSize);
  const cell = Math.min(bounds.max, Math.max(bounds.min, (W - GRID_GAP_PX * (columns + 1)) / columns));
  const step = cell + GRID_GAP_PX;
  const layout = new Array<GalleryRect>(n);

  if (layoutMode === "Masonry") {
    const tops = new Float64Array(columns).fill(GRID_GAP_PX);
    const columnOf = new Int32Array(n);
    const start = new Int32Array(columns + 1);
    for (let i = 0; i < n; i++) {
      let col = 0;
      for (let c = 1; c < columns; c++) if (tops[c] < tops[col]) col = c;
      const ratio = Math.min(2.5, Math.max(0.4, itemAspectRatio(items[i])));
      const height = cell / ratio;
      layout[i] = { x: GRID_GAP_PX + col * step, y: tops[col], width: cell, height };
      tops[col] += height + GRID_GAP_PX;
      columnOf[i] = col;
      start[col + 1]++;
    }
    let highest = 0;
    for (let c = 0; c < columns; c++) {
      highest = Math.max(highest, tops[c]);
      start[c + 1] += start[c];
    }
    // A counting sort by column keeps each column's items in list order.
    const fill = start.slice(0, columns);
    const byColumn = new Int32Array(n);
    for (let i = 0; i < n; i++) byColumn[fill[columnOf[i]]++] = i;
    return { layout, totalHeight: highest + GRID_GAP_PX, columns: { start, items: byColumn } };
  }

  for (let i = 0; i < n; i++) {
    const col = i % columns;
    const row = (i - col) / columns;
    layout[i] = { x: GRID_GAP_PX + col * step, y: GRID_GAP_PX + row * step, width: cell, height: cell };
  }
  return { layout, totalHeight: GRID_GAP_PX + Math.ceil(n / columns) * step };
}

/** Justified rows of up to eight items around the size's target height. */
function riverLayout(items: readonly LayoutItem[], W: number, { min, max }: GridBounds): GalleryLayout {
  const n = items.length;
  const target = Math.min(0.8 * max, Math.max(0.9 * min, (min + max) / 2));
  const closeAt = 1.15 * target;
  const lowest = 0.6 * min;
  const highest = 1.5 * max;
  const layout = new Array<GalleryRect>(n);
  const ratios = new Float64Array(8);
  let y = GRID_GAP_PX;
  let start = 0;
  while (start < n) {
    let k = 0;
    let sum = 0;
    while (start + k < n) {
      const r = itemAspectRatio(items[start + k]);
      ratios[k] = r;
      sum += r;
      k++;
      if ((W - GRID_GAP_PX * k) / sum <= closeAt || k === 8) break;
    }
    let h = (W - GRID_GAP_PX * (k + 1)) / sum;
    if (start + k === n && h > 1.35 * target) h = target;
    else h = Math.min(highest, Math.max(lowest, h));
    let x = GRID_GAP_PX;
    for (let j = 0; j < k; j++) {
      const width = Math.round(h * ratios[j]);
      layout[start + j] = { x, y, width, height: h };
      x += width + GRID_GAP_PX;
    }
    y += h + GRID_GAP_PX;
    start += k;
  }
  return { layout, totalHeight: y };
}

export interface VisibleEntry<T> {
  item: T;
  rect: GalleryRect;
}

/** The first of `count` positions whose rectangle's bottom edge reaches `top`, given bottoms that never decrease. */
function firstReaching(count: number, rectAt: (k: number) => GalleryRect, top: number): number {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const r = rectAt(mid);
    if (r.y + r.height >= top) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * Every entry whose rectangle touches the window from top − overscan to
 * top + height + overscan, edges included, in list order. Runs on every
 * scroll event, so it searches for the first visible rectangle (per column
 * in "Masonry") instead of looking at all of them.
 */
export function visibleEntries<T>(
  items: readonly T[],
  { layout, columns }: GalleryLayout,
  scrollTop: number,
  viewportHeight: number,
  overscan: number,
): VisibleEntry<T>[] {
  const top = scrollTop - overscan;
  const bottom = scrollTop + viewportHeight + overscan;
  const out: VisibleEntry<T>[] = [];
  const n = Math.min(items.length, layout.length);
  if (!columns) {
    for (let i = firstReaching(n, (k) => layout[k], top); i < n && layout[i].y <= bottom; i++) {
      out.push({ item: items[i], rect: layout[i] });
    }
    return out;
  }
  const hits: number[] = [];
  for (let c = 0; c + 1 < columns.start.length; c++) {
    const from = columns.start[c];
    const to = columns.start[c + 1];
    const first = firstReaching(to - from, (k) => layout[columns.items[from + k]], top);
    for (let p = from + first; p < to; p++) {
      const i = columns.items[p];
      if (i >= n || layout[i].y > bottom) break;
      hits.push(i);
    }
  }
  hits.sort((a, b) => a - b);
  for (const i of hits) out.push({ item: items[i], rect: layout[i] });
  return out;
}
