import type { MediaItem } from "../types";

/** Values below this are seconds since the epoch; larger ones are milliseconds. */
const SECONDS_LIMIT = 10_000_000_000;

/**
 * The item's time in epoch milliseconds: `created_at` when above 0, else
 * `modified_at`; null when neither is a positive number.
 */
export function itemTimeMs(item: Pick<MediaItem, "created_at" | "modified_at">): number | null {
  const created = item.created_at;
  const raw = typeof created === "number" && created > 0 ? created : item.modified_at;
  if (typeof raw !== "number" || !(raw > 0) || !Number.isFinite(raw)) return null;
  return raw < SECONDS_LIMIT ? raw * 1000 : raw;
}

/** The item's time as a local date, or null when it has none. */
export function itemDate(item: Pick<MediaItem, "created_at" | "modified_at">): Date | null {
  const ms = itemTimeMs(item);
  return ms === null ? null : new Date(ms);
}
