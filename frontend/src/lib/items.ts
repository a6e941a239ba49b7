// Sorting and filtering of item lists the page holds itself (temporary
// folders, items that arrive by the sync event). The catalogue applies its
// own rules to what it returns.
import type { MediaItem, SortBy, Stored } from "../types";
import { isPathUnder } from "./paths";

/** What narrows the list, but for the search text. */
export interface FilterSelection {
  selectedFolder: string | null;
  selectedTempFolder: string | null;
  /** Never empty: an empty selection is null. Kept in selection order. */
  selectedMediaTypes: ReadonlySet<string> | null;
  selectedExtensions: ReadonlySet<string> | null;
  onlyFavorites: boolean;
  onlyWithMetadata: boolean;
  onlyWithoutMetadata: boolean;
}

/** Everything a user narrows the list by: the selection and the search text that reached the catalogue. */
export interface FilterState extends FilterSelection {
  debouncedQuery: string;
}

/** The filter as App holds it; event handlers read a snapshot of it. */
export interface FilterSnapshot extends FilterState {
  sortBy: Stored<SortBy>;
}

/** Nothing chosen: what resetting every filter returns to. */
export const NO_FILTER: Readonly<FilterState> = Object.freeze({
  selectedFolder: null,
  selectedTempFolder: null,
  debouncedQuery: "",
  selectedMediaTypes: null,
  selectedExtensions: null,
  onlyFavorites: false,
  onlyWithMetadata: false,
  onlyWithoutMetadata: false,
});

export const EMPTY_FILTER: FilterSnapshot = Object.freeze({ ...NO_FILTER, sortBy: "date_desc" });

// Numeric runs in order (file2 before file10), case and accents ignored.
const nameCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function compareNames(a: string, b: string): number {
  return nameCollator.compare(a, b);
}

type Sortable = Pick<MediaItem, "file_name" | "created_at" | "file_size">;

const ORDERS: Record<SortBy, (a: Sortable, b: Sortable) => number> = {
  date_desc: (a, b) => b.created_at - a.created_at || compareNames(b.file_name, a.file_name),
  date_asc: (a, b) => a.created_at - b.created_at || compareNames(a.file_name, b.file_name),
  name_asc: (a, b) => compareNames(a.file_name, b.file_name) || b.created_at - a.created_at,
  size_desc: (a, b) => b.file_size - a.file_size || b.created_at - a.created_at,
};

/** A sorted copy; an unknown key keeps the input order. */
export function sortItems<T extends Sortable>(list: readonly T[], sortBy: Stored<SortBy>): T[] {
  const order = Object.prototype.hasOwnProperty.call(ORDERS, sortBy) ? ORDERS[sortBy as SortBy] : undefined;
  const copy = list.slice();
  return order ? copy.sort(order) : copy;
}

const stripDot = (ext: string) => (ext.startsWith(".") ? ext.slice(1) : ext).toLowerCase();

function containsText(item: MediaItem, needle: string): boolean {
  const has = (v: string | null | undefined) => typeof v === "string" && v.toLowerCase().includes(needle);
  if (has(item.file_name) || has(item.directory) || has(item.extension)) return true;
  const m = item.metadata;
  if (!m) return false;
  return (
    has(m.positive_prompt) ||
    has(m.negative_prompt) ||
    has(m.model_name) ||
    has(m.sampler) ||
    (Array.isArray(m.tags) && m.tags.some(has))
  );
}

/** Whether one item passes the page's own filter rules. */
export function matchesFilter(item: MediaItem, filter: FilterSnapshot): boolean {
  if (filter.selectedTempFolder) {
    if (!isPathUnder(item.path, filter.selectedTempFolder)) return false;
  } else if (filter.selectedFolder) {
    if (!isPathUnder(item.path, filter.selectedFolder)) return false;
  }
  const query = filter.debouncedQuery.trim().toLowerCase();
  if (query && !containsText(item, query)) return false;
  if (filter.selectedMediaTypes && !filter.selectedMediaTypes.has(item.media_type)) return false;
  if (filter.selectedExtensions) {
    const ext = stripDot(item.extension ?? "");
    let found = false;
    for (const e of filter.selectedExtensions) if (stripDot(e) === ext) found = true;
    if (!found) return false;
  }
  if (filter.onlyFavorites && !item.is_favorite) return false;
  if (filter.onlyWithMetadata && !item.has_metadata) return false;
  if (filter.onlyWithoutMetadata && item.has_metadata) return false;
  return true;
}
