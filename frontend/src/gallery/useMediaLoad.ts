// How a tile loads its picture or its video: from the file's address, again
// at growing intervals under a new address when the load fails (at most five
// times), with a later look for a load event that was missed, afresh when the
// file changes, and let go of as soon as the tile leaves.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useLatest } from "../lib/useLatest";
import type { MediaItem } from "../types";
import { tileMediaUrl } from "./tileMedia";

export const MAX_RETRIES = 5;
export const RECHECK_MS = 3000;

export interface LoadRules<E extends HTMLElement> {
  /** The wait before retry n is n steps. */
  retryStepMs: number;
  /** Whether the element already shows the media (when attached, or when the file changes). */
  isLoaded(el: E): boolean;
  /** The later look, for a load event that never came. */
  isLoadedOnRecheck(el: E): boolean;
  /** Lets go of what the element holds as soon as it leaves (put back should React attach it again). */
  release(el: E): void;
}

const isPictureDone = (img: HTMLImageElement) => img.complete && img.naturalWidth > 0;

export const PICTURE_LOAD: LoadRules<HTMLImageElement> = {
  retryStepMs: 350,
  isLoaded: isPictureDone,
  isLoadedOnRecheck: isPictureDone,
  // A picture leaving the gallery's window lets go of its pixels now, not
  // whenever the element is collected.
  release: (img) => img.removeAttribute("src"),
};

export const VIDEO_LOAD: LoadRules<HTMLVideoElement> = {
  retryStepMs: 400,
  isLoaded: (v) => v.readyState >= 2,
  isLoadedOnRecheck: (v) => v.readyState >= 1,
  // A video leaving the gallery's window stops its download and lets go of
  // its decoder and frames now; without a source, load() empties it.
  release: (v) => {
    v.removeAttribute("src");
    try {
      v.load();
    } catch {
      // Nothing to empty.
    }
  },
};

export interface MediaLoad<E extends HTMLElement> {
  /** The address to load from; empty when the tile loads nothing of this kind. */
  url: string;
  loaded: boolean;
  element: RefObject<E | null>;
  /** The element's ref. */
  attach: (el: E | null) => void | (() => void);
  onLoaded: () => void;
  onError: () => void;
}

/** Loads one kind of media for a tile; with no rules it loads nothing. */
export function useMediaLoad<E extends HTMLElement & { src: string }>(
  rules: LoadRules<E> | null,
  item: Pick<MediaItem, "path" | "modified_at" | "file_size">,
): MediaLoad<E> {
  const { path, modified_at: modifiedAt, file_size: fileSize } = item;
  const urlFor = useCallback((retry: number) => tileMediaUrl(path, modifiedAt, retry), [path, modifiedAt]);
  const [url, setUrl] = useState(() => (rules ? urlFor(0) : ""));
  const [loaded, setLoaded] = useState(false);
  const retries = useRef(0);
  const element = useRef<E | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  // A new file version starts its loading afresh; a retry still waiting was
  // for the old one, and one is never left waiting once the tile is gone.
  useEffect(() => {
    retries.current = 0;
    setUrl(rules ? urlFor(0) : "");
    setLoaded(!!rules && !!element.current && rules.isLoaded(element.current));
    const waiting = timers.current;
    return () => {
      for (const t of waiting) clearTimeout(t);
      waiting.clear();
    };
  }, [rules, urlFor, fileSize]);

  // Media events can be missed (a cached file, a reload racing a retry): look again after a while.
  useEffect(() => {
    if (!rules || loaded) return;
    const t = setTimeout(() => {
      if (element.current && rules.isLoadedOnRecheck(element.current)) setLoaded(true);
    }, RECHECK_MS);
    return () => clearTimeout(t);
  }, [rules, loaded, url]);

  const onError = () => {
    const c = retries.current;
    if (!rules || c >= MAX_RETRIES) return;
    const t = setTimeout(() => {
      timers.current.delete(t);
      retries.current = c + 1;
      setUrl(urlFor(c + 1));
    }, rules.retryStepMs * (c + 1));
    timers.current.add(t);
  };

  const urlNow = useLatest(url);
  const attach = useCallback(
    (el: E | null) => {
      element.current = el;
      if (!el || !rules) return;
      // Put back what a rehearsed detach (StrictMode's) took away.
      if (!el.hasAttribute("src") && urlNow.current) el.src = urlNow.current;
      if (rules.isLoaded(el)) setLoaded(true);
      return () => {
        if (element.current === el) element.current = null;
        rules.release(el);
      };
    },
    [rules, urlNow],
  );

  const onLoaded = useCallback(() => setLoaded(true), []);
  return { url, loaded, element, attach, onLoaded, onError };
}
