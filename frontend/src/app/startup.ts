// The page's first reads, sent before React mounts so that the first frame
// already holds the stored settings, the watched folders and the first tiles
// instead of an empty window. They are the reads the hooks would make first,
// in the same order; each is handed to its hook once, in place of its own.
import { BackendApi } from "../shell/backendApi";
import type { Unsubscribe } from "../shell/transport";
import type { AppSettings, BatchSyncPayload, MediaItem, ScanProgress } from "../types";
import { INITIAL_PERSISTED } from "./settings";
import { filterSnapshot, INITIAL_LOCAL_FILTER } from "./useFilters";
import { buildSearchFilter, FIRST_PAGE, pageKey } from "./useLibrary";

/** A read started early: its answer once in, and the read itself for the first taker. */
export class EarlyRead<T> {
  private read: Promise<T> | null;
  private answer: { value: T } | null = null;
  /** Settles once the answer is in. */
  readonly done: Promise<void>;

  constructor(
    read: Promise<T>,
    /** What the read asked for; a taker that asks for something else reads for itself. */
    private readonly key = "",
  ) {
    this.read = read;
    this.done = read.then((value) => {
      this.answer = { value };
    });
  }

  /** The answer when it is in and was asked for with `key` (without one: whatever it was asked for). */
  answered(key = this.key): { value: T } | null {
    return key === this.key ? this.answer : null;
  }

  /** The read, to the first taker only, and only when asked for with `key`; everyone else reads for themselves. */
  take(key = ""): Promise<T> | null {
    const read = this.read;
    this.read = null;
    return key === this.key ? read : null;
  }
}

/**
 * An event subscribed before the first reads, so that nothing the back end
 * sends after them is missed while the page mounts: its payloads are held
 * until the first taker, who gets them at once and every later one.
 */
export class EarlyEvents<T> {
  private held: T[] = [];
  private handler: ((payload: T) => void) | null = null;
  private subscription: Promise<Unsubscribe> | null;

  constructor(subscribe: (handler: (payload: T) => void) => Promise<Unsubscribe>) {
    this.subscription = subscribe((payload) => (this.handler ? this.handler(payload) : this.held.push(payload)));
  }

  /** The subscription, to the first taker only; everyone else subscribes for themselves. */
  take(handler: (payload: T) => void): Promise<Unsubscribe> | null {
    const subscription = this.subscription;
    if (!subscription) return null;
    this.subscription = null;
    this.handler = handler;
    for (const payload of this.held.splice(0)) handler(payload);
    return subscription;
  }
}

export interface StartupEvents {
  scanProgress: EarlyEvents<ScanProgress>;
  batchSync: EarlyEvents<BatchSyncPayload>;
}

export interface Startup {
  /** Subscribed before the reads: what changes after them reaches the page. */
  events: StartupEvents;
  settings: EarlyRead<AppSettings>;
  /** The first load's reads under the filter the page starts with, keyed by its query (`pageKey`). */
  firstPage: EarlyRead<MediaItem[]>;
  watchedFolders: EarlyRead<string[]>;
}

/** Subscribes to the back end's events, then sends the page's first reads: settings, then the first load (its first page and the watched folders). */
export function startReads(): Startup {
  const events = {
    scanProgress: new EarlyEvents(BackendApi.onScanProgress),
    batchSync: new EarlyEvents(BackendApi.onBatchSync),
  };
  const settings = new EarlyRead(BackendApi.getAppSettings());
  const query = buildSearchFilter(filterSnapshot(INITIAL_PERSISTED, INITIAL_LOCAL_FILTER), FIRST_PAGE);
  const key = pageKey(query);
  const firstPage = new EarlyRead(BackendApi.getItems(query), key);
  const watchedFolders = new EarlyRead(BackendApi.getWatchedFolders(), key);
  return { events, settings, firstPage, watchedFolders };
}

/** Settles once every read is answered, or after `limitMs`: a back end that is slow to answer never keeps the window blank. */
export function whenAnswered(startup: Startup, limitMs: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs)));
  const all = Promise.all([startup.settings.done, startup.firstPage.done, startup.watchedFolders.done]).then(() => {});
  return Promise.race([all, limit]).finally(() => clearTimeout(timer));
}
