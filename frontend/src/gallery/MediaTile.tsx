import { Check, Heart, LoaderCircle, Sparkles, Zap } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { MediaItem } from "../types";
import { formatSizeMB } from "../lib/format";
import { KindIcon } from "../lib/mediaKinds";
import { useLatest } from "../lib/useLatest";
import { playFromStart } from "../lib/mediaLoop";
import { videoPlayQueue } from "./tileMedia";
import { PICTURE_LOAD, useMediaLoad, VIDEO_LOAD } from "./useMediaLoad";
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

const DRAG_THRESHOLD_PX = 6;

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
  // A tile shows one picture or one video; audio and text tiles load nothing.
  const media = useMediaLoad<HTMLImageElement | HTMLVideoElement>(isImage ? PICTURE_LOAD : isVideo ? VIDEO_LOAD : null, item);
  const { element } = media;
  const [visible, setVisible] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const pressAt = useRef<{ x: number; y: number } | null>(null);
  const dragging = useRef(false);

  const eligible = isVideo && visible && !isViewerOpen && isWindowFocused;
  const eligibleRef = useLatest(eligible);

  const play = useCallback(() => {
    const v = element.current;
    if (!(v instanceof HTMLMediaElement) || !eligibleRef.current) return;
    return v.play();
  }, [eligibleRef, element]);

  const pause = useCallback(() => {
    try {
      const v = element.current;
      if (v instanceof HTMLMediaElement) v.pause();
    } catch {
      // Nothing to pause.
    }
  }, [element]);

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
    const v = element.current;
    try {
      if (v instanceof HTMLMediaElement && v.currentTime === 0) v.currentTime = 0.001;
    } catch {
      // Seeking may be refused before data arrives.
    }
    media.onLoaded();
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

  const { loaded } = media;
  const showMedia = media.url !== "" && (!isScrollingFast || loaded);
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
          ref={media.attach}
          className="media-tile__media"
          src={media.url}
          alt={item.file_name}
          loading="eager"
          decoding="async"
          draggable={false}
          onLoad={media.onLoaded}
          onError={media.onError}
        />
      )}
      {isVideo && (
        <div className="media-tile__video-ground">
          {showMedia && (
            <video
              ref={media.attach}
              className="media-tile__media"
              src={media.url}
              muted
              playsInline
              preload="metadata"
              onLoadedMetadata={onLoadedMetadata}
              onLoadedData={media.onLoaded}
              onCanPlay={media.onLoaded}
              onPlaying={media.onLoaded}
              onEnded={(e) => {
                if (eligibleRef.current) playFromStart(e.currentTarget);
              }}
              onError={media.onError}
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
