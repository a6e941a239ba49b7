import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type WheelEvent as ReactWheelEvent } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useLatest } from "../lib/useLatest";
import type { MediaItem } from "../types";
import { toAssetUrl } from "../shell/assetUrl";
import { ACTUAL_FRAME, FIT_FRAME, canPan, frameTransform, toggleFrame, zoomIn, zoomOut, type ViewFrame } from "./zoom";
import { INITIAL_PLAYBACK, type PlaybackState } from "./playback";
import { isFormFieldTarget, keyAction, neighbours, wheelStep, type ViewerAction } from "./navigation";
import { VideoPlayer, type VideoPlayerHandle } from "./VideoPlayer";
import { AudioPlayer } from "./AudioPlayer";
import { TextReader } from "./TextReader";
import { InfoPanel } from "./InfoPanel";
import { ViewerTitleBar } from "./ViewerTitleBar";
import { ViewerFooter } from "./ViewerFooter";
import "./MediaViewer.css";

export interface MediaViewerProps {
  item: MediaItem;
  allItems: readonly MediaItem[];
  isInfoOpen: boolean;
  onToggleInfo: () => void;
  onClose: () => void;
  onNavigate: (item: MediaItem) => void;
  onToggleFavorite: (id: string, isFavorite: boolean) => void;
  onDeleteToTrash: (path: string) => void;
}

// A picture that leaves the stage lets go of its pixels at once; otherwise the
// web view keeps every decoded picture passed on the way through a long list.
function releaseImageOnDetach(img: HTMLImageElement | null) {
  if (!img) return;
  return () => img.removeAttribute("src");
}

export function MediaViewer(props: MediaViewerProps) {
  const { item, allItems, isInfoOpen } = props;
  const kind = item.media_type;
  const zoomable = kind === "image" || kind === "video";

  const [frame, setFrame] = useState<ViewFrame>(FIT_FRAME);
  const [textFocused, setTextFocused] = useState(false);
  const [playback, setPlayback] = useState<PlaybackState>(INITIAL_PLAYBACK);
  const [panning, setPanning] = useState(false);
  const panAnchor = useRef({ x: 0, y: 0 });
  const lastWheelStep = useRef(0);
  const player = useRef<VideoPlayerHandle>(null);

  // Another item starts fitted; a changed copy of the same item keeps the view.
  const [shownId, setShownId] = useState(item.id);
  if (item.id !== shownId) {
    setShownId(item.id);
    setFrame(FIT_FRAME);
    setPanning(false);
    setTextFocused(false);
  }

  const { index, previous, next } = neighbours(allItems, item.id);

  const run = (action: ViewerAction) => {
    switch (action) {
      case "endTextFocus":
        return setTextFocused(false);
      case "close":
        return props.onClose();
      case "previous":
        return previous && props.onNavigate(previous);
      case "next":
        return next && props.onNavigate(next);
      case "delete":
        return props.onDeleteToTrash(item.path);
      case "toggleInfo":
        return props.onToggleInfo();
      case "togglePlay":
        return player.current?.togglePlay();
      case "seekBack":
        return player.current?.seekRelative(-5);
      case "seekForward":
        return player.current?.seekRelative(5);
      case "toggleMute":
        return player.current?.toggleMute();
    }
  };

  // The window-wide key listener is installed once and reads the latest render.
  const onKeyRef = useLatest((e: KeyboardEvent) => {
    if (isFormFieldTarget(e.target)) return;
    const action = keyAction(e, kind, textFocused);
    if (!action) return;
    if (action === "togglePlay") e.preventDefault();
    run(action);
  });
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => onKeyRef.current(e);
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onKeyRef]);

  const onWheel = (e: ReactWheelEvent) => {
    if (kind === "text" && textFocused) return;
    const now = Date.now();
    const step = wheelStep(e.deltaY, now, lastWheelStep.current);
    if (step === 0) return;
    lastWheelStep.current = now;
    run(step > 0 ? "next" : "previous");
  };

  const pannable = zoomable && canPan(frame);
  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0 || !pannable) return;
    panAnchor.current = { x: e.clientX - frame.panX, y: e.clientY - frame.panY };
    setPanning(true);
  };
  const onMouseMove = (e: ReactMouseEvent) => {
    if (!panning) return;
    setFrame((f) => ({ ...f, panX: e.clientX - panAnchor.current.x, panY: e.clientY - panAnchor.current.y }));
  };
  const stopPanning = () => setPanning(false);

  const stageClass = ["viewer-stage", pannable ? (panning ? "viewer-stage--panning" : "viewer-stage--pannable") : ""]
    .filter(Boolean)
    .join(" ");

  return (
    <div className="media-viewer" role="dialog" aria-label={item.file_name}>
      <ViewerTitleBar item={item} isInfoOpen={isInfoOpen} onBack={props.onClose} onToggleInfo={props.onToggleInfo} />

      <div className="viewer-content" onClick={() => setTextFocused(false)}>
        <div
          className={stageClass}
          data-testid="viewer-stage"
          onWheel={onWheel}
          onMouseDown={onMouseDown}
          onMouseMove={onMouseMove}
          onMouseUp={stopPanning}
          onMouseLeave={stopPanning}
          onDoubleClick={() => zoomable && setFrame(toggleFrame)}
        >
          {zoomable && (
            <div
              className={[
                "zoom-wrapper",
                frame.mode === "actual" ? "zoom-wrapper--actual" : "",
                panning ? "zoom-wrapper--panning" : "",
              ]
                .filter(Boolean)
                .join(" ")}
              data-testid="zoom-wrapper"
              style={{ transform: frameTransform(frame) }}
            >
              {kind === "image" ? (
                <img
                  key={item.id}
                  ref={releaseImageOnDetach}
                  decoding="async"
                  className={frame.mode === "actual" ? "viewer-image viewer-image--actual" : "viewer-image"}
                  src={toAssetUrl(item.path)}
                  alt={item.file_name}
                  draggable={false}
                />
              ) : (
                <VideoPlayer
                  ref={player}
                  src={toAssetUrl(item.path)}
                  autoPlay
                  fitMode={frame.mode}
                  onStateChange={setPlayback}
                />
              )}
            </div>
          )}
          {kind === "audio" && <AudioPlayer item={item} />}
          {kind === "text" && <TextReader item={item} focused={textFocused} onFocus={() => setTextFocused(true)} />}
        </div>

        {previous && (
          <button
            type="button"
            className="viewer-nav viewer-nav--previous"
            title="前のメディア (← / ホイール上)"
            onClick={() => props.onNavigate(previous)}
          >
            <ChevronLeft size={24} />
          </button>
        )}
        {next && (
          <button
            type="button"
            className={isInfoOpen ? "viewer-nav viewer-nav--next viewer-nav--beside-panel" : "viewer-nav viewer-nav--next"}
            title="次のメディア (→ / ホイール下)"
            onClick={() => props.onNavigate(next)}
          >
            <ChevronRight size={24} />
          </button>
        )}

        {isInfoOpen && (
          <InfoPanel item={item} onClose={props.onToggleInfo} onDelete={() => props.onDeleteToTrash(item.path)} />
        )}
      </div>

      <ViewerFooter
        item={item}
        playback={playback}
        player={player}
        frame={frame}
        onFit={() => setFrame(FIT_FRAME)}
        onActual={() => setFrame(ACTUAL_FRAME)}
        onZoomIn={() => setFrame(zoomIn)}
        onZoomOut={() => setFrame(zoomOut)}
        position={index + 1}
        total={allItems.length}
        onToggleFavorite={props.onToggleFavorite}
      />
    </div>
  );
}
