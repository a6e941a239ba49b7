// Where the gallery and the sidebar get their extension counts. Both want
// the whole catalogue's counts (the gallery whenever its list changes
// length), and each request is a pass over the catalogue: the source App
// provides asks once for all of them until the catalogue may have changed,
// and holds every request until the first tiles have been answered. While
// the catalogue keeps changing (a burst of new files arrives as many merges)
// the whole catalogue is counted once, after it has been still for a while.
import { createContext } from "react";
import { BackendApi } from "./backendApi";

export type ExtensionPairs = [string, number][];

export interface ExtensionCountSource {
  /** The counts of a library folder, or of the whole catalogue for none. */
  counts(folderPath: string | null): Promise<ExtensionPairs>;
}

export interface SharedExtensionCounts extends ExtensionCountSource {
  /** The catalogue may have changed: a whole-catalogue answer already asked for is not handed out again. */
  invalidate(): void;
  /** Sends the requests held so far, and every later one at once. */
  open(): void;
}

/** Without a provider every request goes straight to the back end. */
export const ExtensionCountsContext = createContext<ExtensionCountSource>({
  counts: (folderPath) => BackendApi.getExtensionCounts(folderPath),
});

/** How long the catalogue must stay unchanged before its counts are asked for again. */
export const COUNTS_SETTLE_MS = 1000;

export function createSharedExtensionCounts(
  fetch: (folderPath: string | null) => Promise<ExtensionPairs> = BackendApi.getExtensionCounts,
  settleMs = COUNTS_SETTLE_MS,
): SharedExtensionCounts {
  let isOpen = false;
  let held: (() => void)[] = [];
  const send = (request: () => Promise<ExtensionPairs>): Promise<ExtensionPairs> =>
    isOpen ? request() : new Promise((resolve) => held.push(() => resolve(request())));

  // The whole catalogue's answer; one not sent yet is as fresh as a new one.
  let whole: { sent: boolean; answer: Promise<ExtensionPairs> } | null = null;
  // True while the catalogue changed after its counts were asked for and has
  // not been still for `settleMs` since: whole requests wait meanwhile.
  let changing = false;
  let waiting: (() => void)[] = [];
  let settleTimer: ReturnType<typeof setTimeout> | undefined;
  const changed = () => {
    changing = true;
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => {
      changing = false;
      const go = waiting;
      waiting = [];
      go.forEach((resume) => resume());
    }, settleMs);
  };
  const afterSettling = <T,>(request: () => Promise<T>): Promise<T> =>
    changing ? new Promise<void>((resolve) => waiting.push(resolve)).then(request) : request();

  return {
    counts(folderPath) {
      if (folderPath) return send(() => fetch(folderPath));
      if (whole) return whole.answer;
      const entry = { sent: false, answer: Promise.resolve<ExtensionPairs>([]) };
      entry.answer = afterSettling(() =>
        send(() => {
          entry.sent = true;
          return fetch(null);
        }),
      ).then((pairs) => {
        // A failure's empty list is not kept: the next caller asks again.
        if (pairs.length === 0 && whole === entry) whole = null;
        return pairs;
      });
      whole = entry;
      return entry.answer;
    },
    invalidate() {
      if (whole?.sent) {
        whole = null;
        changed();
      } else if (changing) {
        changed();
      }
    },
    open() {
      if (isOpen) return;
      isOpen = true;
      const waiting = held;
      held = [];
      waiting.forEach((go) => go());
    },
  };
}
