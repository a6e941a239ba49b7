import { toAssetUrl } from "../shell/assetUrl";

/**
 * The address a tile loads its picture or video from: `m` makes the cache
 * keep one entry per file version, `retry` steps past a cached failure.
 */
export function tileMediaUrl(path: string, modifiedAt?: number | null, retry = 0): string {
  const base = toAssetUrl(path);
  const params = new URLSearchParams();
  if (typeof modifiedAt === "number" && modifiedAt > 0) params.set("m", String(Math.trunc(modifiedAt)));
  if (retry > 0) params.set("retry", String(retry));
  const query = params.toString();
  return query ? `${base}?${query}` : base;
}

type PlayFn = () => Promise<unknown> | unknown;

/** Starts tile videos one at a time, a short stagger apart, so a screenful of videos does not start at once. */
export class VideoPlayQueue {
  queue: { id: string; playFn: PlayFn }[] = [];
  isProcessing = false;
  staggerIntervalMs = 60;

  requestPlay(id: string, playFn: PlayFn, immediate = false): void {
    if (immediate) {
      this.cancel(id);
      try {
        Promise.resolve(playFn()).catch(() => {});
      } catch {
        // A start that fails is ignored.
      }
      return;
    }
    const queued = this.queue.find((e) => e.id === id);
    if (queued) {
      queued.playFn = playFn;
      return;
    }
    this.queue.push({ id, playFn });
    void this.processQueue();
  }

  cancel(id: string): void {
    this.queue = this.queue.filter((e) => e.id !== id);
  }

  async processQueue(): Promise<void> {
    if (this.isProcessing || this.queue.length === 0) return;
    this.isProcessing = true;
    try {
      while (this.queue.length > 0) {
        const entry = this.queue.shift()!;
        try {
          await entry.playFn();
        } catch {
          // The queue moves on.
        }
        if (this.queue.length > 0) await new Promise((r) => setTimeout(r, this.staggerIntervalMs));
      }
    } finally {
      this.isProcessing = false;
    }
  }
}

/** The one queue all tiles share. */
export const videoPlayQueue = new VideoPlayQueue();
