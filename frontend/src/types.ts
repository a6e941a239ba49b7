// Records exchanged with the back end keep its snake_case keys.

export type MediaType = "image" | "video" | "audio" | "text" | "other";

export interface LoraInfo {
  name: string;
  weight: number;
}

export interface GenerationMetadata {
  tool_type: "comfyui" | "sdwebui" | "novelai";
  positive_prompt: string | null;
  negative_prompt: string | null;
  model_name: string | null;
  loras: LoraInfo[];
  /** The decimal digits the back end sent: a 64-bit seed does not fit a number. */
  seed: string | null;
  steps: number | null;
  sampler: string | null;
  cfg_scale: number | null;
  raw_workflow_json: string | null;
  raw_parameters_text: string | null;
  tags: string[];
}

export interface MediaItem {
  id: string;
  path: string;
  file_name: string;
  directory: string;
  extension: string;
  media_type: MediaType;
  file_size: number;
  created_at: number;
  modified_at: number;
  width: number | null;
  height: number | null;
  duration_seconds: number | null;
  has_metadata: boolean;
  is_favorite: boolean;
  rating: number;
  metadata: GenerationMetadata | null;
  /** Set only by the page: the item comes from a temporary preview folder. */
  is_temp?: boolean;
}

export type SortBy = "date_desc" | "date_asc" | "name_asc" | "size_desc";
export type GridSize = "small" | "medium" | "large";
export type LayoutMode = "Tile" | "Masonry" | "River";
/**
 * A setting as the settings file holds it: the file is not validated, so a
 * text other than the known ones stays in use.
 */
export type Stored<T extends string> = T | (string & {});

/** The argument of `get_items`. Optional keys are left out when unset. */
export interface SearchFilter {
  query?: string;
  folder_path?: string;
  media_type?: MediaType;
  media_types?: MediaType[];
  extensions?: string[];
  only_favorites: boolean;
  only_with_metadata: boolean;
  only_without_metadata: boolean;
  sort_by: Stored<SortBy>;
  limit: number;
  offset: number;
}

export interface ScanProgress {
  current: number;
  total: number;
  current_file: string;
}

export interface ScanResult {
  added: number;
  updated: number;
  deleted: number;
  total_scanned: number;
  duration_discovery_ms: number;
  duration_parse_ms: number;
  duration_db_ms: number;
  total_duration_ms: number;
}

/**
 * The stored settings. The back end requires the first four keys; the
 * others may be absent or null. Values are taken as stored and checked
 * where they are used.
 */
export interface AppSettings {
  is_sidebar_open: boolean;
  layout_mode: Stored<LayoutMode>;
  grid_size: Stored<GridSize>;
  sort_by: Stored<SortBy>;
  selected_folder?: string | null;
  selected_media_types?: string[] | null;
  selected_extensions?: string[] | null;
  only_favorites?: boolean | null;
  only_with_metadata?: boolean | null;
  only_without_metadata?: boolean | null;
  quick_scan_on_startup?: boolean | null;
  window_width?: number | null;
  window_height?: number | null;
  window_x?: number | null;
  window_y?: number | null;
  is_maximized?: boolean | null;
  disable_gpu?: boolean | null;
}

/** The seven settings the settings dialog shows and hands back. */
export interface DialogSettings {
  is_sidebar_open: boolean;
  layout_mode: Stored<LayoutMode>;
  grid_size: GridSize;
  sort_by: Stored<SortBy>;
  selected_extensions: string[] | null;
  quick_scan_on_startup: boolean;
  disable_gpu: boolean;
}

/** A temporary preview folder; never persisted. */
export interface TempFolder {
  /** "temp-" followed by the opening time in epoch milliseconds. */
  id: string;
  name: string;
  path: string;
  item_count: number;
}

export interface DateFilter {
  type: "month" | "day";
  year: number;
  /** 1 to 12. */
  month: number;
  /** 1 to 31, day filters only. */
  day?: number;
  label: string;
}

/** Payload of "media-items-batch-sync". */
export interface BatchSyncPayload {
  created: MediaItem[];
  /** Removed paths in the back end's comparison form. */
  deleted: string[];
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}
