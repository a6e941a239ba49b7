import type { RefObject } from "react";
import {
  Heart,
  Maximize2,
  Pause,
  Play,
  Redo2,
  Repeat,
  Scan,
  SkipBack,
  Undo2,
  Volume1,
  Volume2,
  VolumeX,
  ZoomIn,
  ZoomOut,
} from "lucide-react";
import type { MediaItem } from "../types";
import { formatPixelSize, formatSizeMB } from "../lib/format";
import { formatPlaybackTime, nextRate, type PlaybackState } from "./playback";
import { isFitted, zoomPercent, type ViewFrame } from "./zoom";
import type { VideoPlayerHandle } from "./VideoPlayer";

export interface ViewerFooterProps {
  item: MediaItem;
  playback: PlaybackState;
  player: RefObject<VideoPlayerHandle | null>;
  frame: ViewFrame;
  onFit: () => void;
  onActual: () => void;
  onZoomIn: () => void;
  onZoomOut: () => void;
  position: number;
  total: number;
  onToggleFavorite: (id: string, isFavorite: boolean) => void;
}

export function ViewerFooter(props: ViewerFooterProps) {
  const { item, playback, player, frame, position, total } = props;
  const isVideo = item.media_type === "video";
  const zoomable = isVideo || item.media_type === "image";

  return (
    <footer className="viewer-footer">
      {isVideo && <SeekStrip playback={playback} onSeek={(t) => player.current?.seek(t)} />}

      <div className="viewer-footer__left">
        {!item.is_temp && (
          <button
            type="button"
            className="viewer-button"
            title="お気に入り"
            aria-pressed={item.is_favorite}
            onClick={() => props.onToggleFavorite(item.id, !item.is_favorite)}
          >
            <Heart
              size={16}
              color={item.is_favorite ? "var(--viewer-heart)" : "var(--text-secondary)"}
              fill={item.is_favorite ? "var(--viewer-heart)" : "none"}
            />
          </button>
        )}
        {isVideo ? <VideoControls playback={playback} player={player} /> : <FileFacts item={item} />}
      </div>

      {zoomable && (
        <div className="viewer-footer__zoom">
          <button
            type="button"
            className={isFitted(frame) ? "viewer-button viewer-button--on" : "viewer-button"}
            title="全体表示 (Fit)"
            onClick={props.onFit}
          >
            <Scan size={16} />
          </button>
          <button
            type="button"
            className={frame.mode === "actual" ? "viewer-button viewer-button--on" : "viewer-button"}
            title="原寸大 (1:1)"
            onClick={props.onActual}
          >
            <Maximize2 size={16} />
          </button>
          <span className="viewer-footer__divider" />
          <button type="button" className="viewer-button" title="縮小 (-)" onClick={props.onZoomOut}>
            <ZoomOut size={16} />
          </button>
          <span className="viewer-footer__zoom-value" data-testid="zoom-value">
            {zoomPercent(frame.zoom)}
          </span>
          <button type="button" className="viewer-button" title="拡大 (+)" onClick={props.onZoomIn}>
            <ZoomIn size={16} />
          </button>
        </div>
      )}

      <div className="viewer-footer__right">
        {isVideo && (
          <>
            <button
              type="button"
              className="viewer-button viewer-footer__rate"
              title="再生速度"
              onClick={() => player.current?.setPlaybackRate(nextRate(playback.playbackRate))}
            >
              {`${playback.playbackRate}x`}
            </button>
            <button
              type="button"
              className={playback.isLooping ? "viewer-button viewer-button--loop-on" : "viewer-button"}
              aria-label="ループ再生"
              aria-pressed={playback.isLooping}
              onClick={() => player.current?.toggleLoop()}
            >
              <Repeat size={16} />
            </button>
            <span className="viewer-footer__divider" />
          </>
        )}
        <span className="viewer-footer__position" data-testid="viewer-position">
          {`${position} / ${total}`}
        </span>
      </div>
    </footer>
  );
}

function SeekStrip({ playback, onSeek }: { playback: PlaybackState; onSeek: (t: number) => void }) {
  const { currentTime, duration } = playback;
  const fill = duration > 0 ? Math.min(100, (currentTime / duration) * 100) : 0;
  return (
    <div className="seek-strip">
      <div className="seek-strip__bar">
        <div className="seek-strip__fill" style={{ width: `${fill}%` }} />
      </div>
      <input
        className="seek-strip__input"
        type="range"
        aria-label="再生位置"
        min={0}
        max={duration > 0 ? duration : 100}
        step={0.01}
        value={currentTime}
        onChange={(e) => onSeek(Number(e.currentTarget.value))}
      />
    </div>
  );
}

function VideoControls({ playback, player }: { playback: PlaybackState; player: RefObject<VideoPlayerHandle | null> }) {
  const silent = playback.isMuted || playback.volume === 0;
  const VolumeIcon = silent ? VolumeX : playback.volume < 0.5 ? Volume1 : Volume2;
  return (
    <>
      <button
        type="button"
        className="viewer-button"
        title={playback.isPlaying ? "一時停止 (Space)" : "再生 (Space)"}
        onClick={() => player.current?.togglePlay()}
      >
        {playback.isPlaying ? <Pause size={16} /> : <Play size={16} />}
      </button>
      <button type="button" className="viewer-button" title="最初から再生" onClick={() => player.current?.restart()}>
        <SkipBack size={16} />
      </button>
      <span className="viewer-footer__time" data-testid="playback-time">
        {`${formatPlaybackTime(playback.currentTime)} / ${formatPlaybackTime(playback.duration)}`}
      </span>
      <span className="viewer-footer__divider" />
      <button
        type="button"
        className="viewer-button"
        title={playback.isMuted ? "ミュート解除 (M)" : "ミュート (M)"}
        onClick={() => player.current?.toggleMute()}
      >
        <VolumeIcon size={16} color={silent ? "var(--red-400)" : undefined} />
      </button>
      <input
        className="viewer-footer__volume"
        type="range"
        aria-label="音量"
        min={0}
        max={1}
        step={0.05}
        value={playback.isMuted ? 0 : playback.volume}
        onChange={(e) => player.current?.setVolume(Number(e.currentTarget.value))}
      />
      <div className="viewer-footer__seek-group">
        <button type="button" className="viewer-button" title="5秒戻る (J)" onClick={() => player.current?.seekRelative(-5)}>
          <Undo2 size={16} />
        </button>
        <button type="button" className="viewer-button" title="5秒進む (L)" onClick={() => player.current?.seekRelative(5)}>
          <Redo2 size={16} />
        </button>
      </div>
    </>
  );
}

function FileFacts({ item }: { item: MediaItem }) {
  const pixelSize = formatPixelSize(item.width, item.height);
  return (
    <span className="viewer-footer__facts">
      {pixelSize && <span>{pixelSize}</span>}
      <span>{formatSizeMB(item.file_size, 2)}</span>
    </span>
  );
}
