import { Check, Heart, LoaderCircle, Sparkles, Zap } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { MediaItem } from "../types";
import { formatSizeMB } from "../lib/format";
import { KindIcon } from "../lib/mediaKinds";
import { useLatest } from "../lib/useLatest";
import { playFromStart } from "../lib/mediaLoop";
import { tileMediaUrl, videoPlayQueue } from "./tileMedia";
import "./MediaTile.css";

export interface MediaTileProps {
  item: MediaItem;
  isScrollingFast?: boolean;
  isSelected: boolean;
  isSelectionMode: boolean;
  isViewerOpen?: boolean;
  isWindowFocused?: boolean;
  onSelect: () => void;
  onToggleSelect: (e: ReactMouseEvent) => void;
  onContextMenu: (item: MediaItem, e: ReactMouseEvent) => void;
  onDragStart: (e: ReactMouseEvent) => void;
}

const MAX_RETRIES = 5;
const IMAGE_RETRY_STEP_MS = 350;
const VIDEO_RETRY_STEP_MS = 400;
const RECHECK_MS = 3000;
const DRAG_THRESHOLD_PX = 6;

const isImageDone = (img: HTMLImageElement | null) => !!img && img.complete && img.naturalWidth > 0;

function MediaTileImpl({
  item,
  isScrollingFast = false,
  isSelected,
  isSelectionMode,
  isViewerOpen = false,
  isWindowFocused = true,
  onSelect,
  onToggleSelect,
  onContextMenu,
  onDragStart,
}: MediaTileProps) {
  const kind = item.media_type;
  const isImage = kind === "image";
  const isVideo = kind === "video";
  const urlFor = useCallback((retry: number) => tileMediaUrl(item.path, item.modified_at, retry), [item.path, item.modified_at]);

  const [imgUrl, setImgUrl] = useState(() => (isImage ? urlFor(0) : ""));
  const [vidUrl, setVidUrl] = useState(() => (isVideo ? urlFor(0) : ""));
  const [imgLoaded, setImgLoaded] = useState(false);
  const [vidLoaded, setVidLoaded] = useState(false);
  const [visible, setVisible] = useState(false);
  const imgRetry = useRef(0);
  const vidRetry = useRef(0);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const imgRef = useRef<HTMLImageElement | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const retryTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const pressAt = useRef<{ x: number; y: number } | null>(null);
  const dragging = useRef(false);

  const eligible = isVideo && visible && !isViewerOpen && isWindowFocused;
  const eligibleRef = useLatest(eligible);

  // A new file version starts its loading afresh.
  useEffect(() => {
    imgRetry.current = 0;
    vidRetry.current = 0;
    setImgUrl(isImage ? urlFor(0) : "");
    setVidUrl(isVideo ? urlFor(0) : "");
    setImgLoaded(isImage && isImageDone(imgRef.current));
    setVidLoaded(isVideo && !!videoRef.current && videoRef.current.readyState >= 2);
  }, [item.path, kind, item.modified_at, item.file_size, isImage, isVideo, urlFor]);

  useEffect(() => {
    const timers = retryTimers.current;
    return () => {
      for (const t of timers) clearTimeout(t);
      timers.clear();
    };
  }, []);

  // Media events can be missed (a cached file, a reload racing a retry): look again after a while.
  useEffect(() => {
    const loaded = isImage ? imgLoaded : isVideo ? vidLoaded : true;
    if (loaded) return;
    const t = setTimeout(() => {
      if (isImage && isImageDone(imgRef.current)) setImgLoaded(true);
      if (isVideo && videoRef.current && videoRef.current.readyState >= 1) setVidLoaded(true);
    }, RECHECK_MS);
    return () => clearTimeout(t);
  }, [isImage, isVideo, imgLoaded, vidLoaded, imgUrl, vidUrl]);

  const later = (ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      retryTimers.current.delete(t);
      fn();
    }, ms);
    retryTimers.current.add(t);
  };

  const onImageError = () => {
    const c = imgRetry.current;
    if (c >= MAX_RETRIES) return;
    later(IMAGE_RETRY_STEP_MS * (c + 1), () => {
      imgRetry.current = c + 1;
      setImgUrl(urlFor(c + 1));
    });
  };

  const onVideoError = () => {
    const c = vidRetry.current;
    if (c >= MAX_RETRIES) return;
    later(VIDEO_RETRY_STEP_MS * (c + 1), () => {
      vidRetry.current = c + 1;
      setVidUrl(urlFor(c + 1));
    });
  };

  const imgUrlRef = useLatest(imgUrl);
  const attachImage = useCallback((el: HTMLImageElement | null) => {
    imgRef.current = el;
    if (!el) return;
    // Put back what a rehearsed detach (StrictMode's) took away.
    if (!el.hasAttribute("src") && imgUrlRef.current) el.src = imgUrlRef.current;
    if (isImageDone(el)) setImgLoaded(true);
    // A picture leaving the gallery's window lets go of its decoded pixels
    // now, not whenever the element is collected.
    return () => {
      if (imgRef.current === el) imgRef.current = null;
      el.removeAttribute("src");
    };
  }, [imgUrlRef]);

  const vidUrlRef = useLatest(vidUrl);
  const attachVideo = useCallback((el: HTMLVideoElement | null) => {
    videoRef.current = el;
    if (!el) return;
    if (!el.hasAttribute("src") && vidUrlRef.current) el.src = vidUrlRef.current;
    if (el.readyState >= 2) setVidLoaded(true);
    // A video leaving the gallery's window stops its download and lets go
    // of its decoder and frames now; without a source, load() empties it.
    return () => {
      if (videoRef.current === el) videoRef.current = null;
      el.removeAttribute("src");
      try {
        el.load();
      } catch {
        // Nothing to empty.
      }
    };
  }, [vidUrlRef]);

  const play = useCallback(() => {
    const v = videoRef.current;
    if (!v || !eligibleRef.current) return;
    return v.play();
  }, [eligibleRef]);

  const pause = useCallback(() => {
    try {
      videoRef.current?.pause();
    } catch {
      // Nothing to pause.
    }
  }, []);

  // Visibility of video tiles.
  useEffect(() => {
    if (!isVideo) return;
    const el = rootRef.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const id = item.id;
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          setVisible(entry.isIntersecting);
          if (!entry.isIntersecting) {
            videoPlayQueue.cancel(id);
            pause();
          }
        }
      },
      { threshold: 0.1 },
    );
    observer.observe(el);
    return () => {
      observer.disconnect();
      videoPlayQueue.cancel(id);
      pause();
    };
  }, [isVideo, item.id, pause]);

  useEffect(() => {
    if (!isVideo) return;
    if (eligible) videoPlayQueue.requestPlay(item.id, play);
    else {
      videoPlayQueue.cancel(item.id);
      pause();
    }
  }, [eligible, isVideo, item.id, play, pause]);

  const onLoadedMetadata = () => {
    const v = videoRef.current;
    try {
      if (v && v.currentTime === 0) v.currentTime = 0.001;
    } catch {
      // Seeking may be refused before data arrives.
    }
    setVidLoaded(true);
    if (eligibleRef.current) videoPlayQueue.requestPlay(item.id, play);
  };

  const onMouseEnter = () => {
    if (eligibleRef.current) videoPlayQueue.requestPlay(item.id, play, true);
  };

  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0 || isSelectionMode) return;
    pressAt.current = { x: e.clientX, y: e.clientY };
    dragging.current = false;
  };

  const onMouseMove = (e: ReactMouseEvent) => {
    const from = pressAt.current;
    if (!from || dragging.current || e.buttons !== 1) return;
    if (Math.abs(e.clientX - from.x) > DRAG_THRESHOLD_PX || Math.abs(e.clientY - from.y) > DRAG_THRESHOLD_PX) {
      dragging.current = true;
      pressAt.current = null;
      onDragStart(e);
    }
  };

  const onClick = (e: ReactMouseEvent) => {
    if (dragging.current) {
      dragging.current = false;
      return;
    }
    if (isSelectionMode) onToggleSelect(e);
    else onSelect();
  };

  const loaded = isImage ? imgLoaded : vidLoaded;
  const showMedia = (isImage ? imgUrl : isVideo ? vidUrl : "") !== "" && (!isScrollingFast || loaded);
  const showSpinner = (isImage || isVideo) && !loaded && !isScrollingFast;
  const hasSize = !!item.width && !!item.height;

  const classes = ["media-tile"];
  if (isSelected) classes.push("media-tile--selected");
  if (isSelectionMode) classes.push("media-tile--selection-mode");

  return (
    <div
      ref={rootRef}
      className={classes.join(" ")}
      data-testid="media-tile"
      data-item-id={item.id}
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={() => (pressAt.current = null)}
      onMouseEnter={isVideo ? onMouseEnter : undefined}
      onClick={onClick}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onContextMenu(item, e);
      }}
    >
      {isImage && showMedia && (
        <img
          ref={attachImage}
          className="media-tile__media"
          src={imgUrl}
          alt={item.file_name}
          loading="eager"
          decoding="async"
          draggable={false}
          onLoad={() => setImgLoaded(true)}
          onError={onImageError}
        />
      )}
      {isVideo && (
        <div className="media-tile__video-ground">
          {showMedia && (
            <video
              ref={attachVideo}
              className="media-tile__media"
              src={vidUrl}
              muted
              playsInline
              preload="metadata"
              onLoadedMetadata={onLoadedMetadata}
              onLoadedData={() => setVidLoaded(true)}
              onCanPlay={() => setVidLoaded(true)}
              onPlaying={() => setVidLoaded(true)}
              onEnded={(e) => {
                if (eligibleRef.current) playFromStart(e.currentTarget);
              }}
              onError={onVideoError}
            />
          )}
        </div>
      )}
      {(kind === "audio" || kind === "text") && (
        <div className="media-tile__card">
          <div className="media-tile__disc">
            <KindIcon kind={kind} size={20} />
          </div>
          <div className="media-tile__card-name">{item.file_name}</div>
          <div className="media-tile__card-ext">{item.extension}</div>
        </div>
      )}

      <div className="media-tile__hover-strip">
        <div className="media-tile__name">{item.file_name}</div>
        <div className="media-tile__facts">
          <span>{formatSizeMB(item.file_size, 1)}</span>
          {hasSize && <span>{`• ${item.width}×${item.height}`}</span>}
        </div>
      </div>

      {showSpinner && (
        <div className="media-tile__loading" data-testid="tile-loading">
          <LoaderCircle size={24} color="var(--accent)" className="animate-spin" />
        </div>
      )}

      <div className="media-tile__badges">
        {item.is_temp && (
          <span className="media-tile__badge media-tile__badge--temp" title="一時プレビュー（DB未登録）" data-badge="temp">
            <Zap size={11} color="var(--amber-300)" fill="var(--amber-300)" />
          </span>
        )}
        {!item.is_temp && item.is_favorite && (
          <span className="media-tile__badge" data-badge="favorite">
            <Heart size={11} color="var(--red-500)" fill="var(--red-500)" />
          </span>
        )}
        {item.has_metadata && (
          <span className="media-tile__badge" data-badge="metadata">
            <Sparkles size={11} color="var(--accent)" />
          </span>
        )}
        {(kind === "video" || kind === "audio" || kind === "text") && (
          <span className="media-tile__badge" data-badge={kind}>
            <KindIcon kind={kind} size={11} />
          </span>
        )}
      </div>

      <button
        type="button"
        className="media-tile__check"
        aria-label="選択"
        aria-pressed={isSelected}
        onClick={(e) => {
          e.stopPropagation();
          onToggleSelect(e);
        }}
      >
        {isSelected && <Check size={12} strokeWidth={3} color="var(--black)" />}
      </button>

      {item.extension && <span className="media-tile__ext">{item.extension.toUpperCase()}</span>}
    </div>
  );
}

export const MediaTile = memo(MediaTileImpl);
