import { useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { Pause, Play } from "lucide-react";
import type { FitMode } from "./zoom";
import { INITIAL_PLAYBACK, type PlaybackState } from "./playback";
import { createScriptLoop } from "../lib/mediaLoop";
import { useLatest } from "../lib/useLatest";

/** What the viewer's footer and keys drive. */
export interface VideoPlayerHandle {
  togglePlay(): void;
  seek(t: number): void;
  seekRelative(d: number): void;
  setVolume(v: number): void;
  toggleMute(): void;
  toggleLoop(): void;
  setPlaybackRate(r: number): void;
  restart(): void;
}

export interface VideoPlayerProps {
  src: string;
  autoPlay?: boolean;
  fitMode?: FitMode;
  onStateChange?: (state: PlaybackState) => void;
  ref?: Ref<VideoPlayerHandle>;
}

type Flash = "play" | "pause" | null;

const FLASH_MS = 400;

export function VideoPlayer({ src, autoPlay = true, fitMode = "fit", onStateChange, ref }: VideoPlayerProps) {
  const videoRef = useRef<HTMLVideoElement>(null);
  const [state, setState] = useState<PlaybackState>({ ...INITIAL_PLAYBACK, isPlaying: autoPlay });
  const [shownSrc, setShownSrc] = useState(src);
  const [flash, setFlash] = useState<Flash>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [loop] = useState(createScriptLoop);

  // A new video in the same player starts from the top; volume, muting,
  // looping and the chosen rate carry over.
  if (src !== shownSrc) {
    setShownSrc(src);
    setState((s) => ({ ...s, currentTime: 0, duration: 0, isPlaying: autoPlay }));
  }

  const update = (patch: Partial<PlaybackState>) => setState((s) => ({ ...s, ...patch }));

  const reportRef = useLatest(onStateChange);
  useEffect(() => {
    reportRef.current?.(state);
  }, [state, reportRef]);

  useEffect(() => () => clearTimeout(flashTimer.current), []);

  // A player taken off the stage stops loading and gives its decoder back.
  useEffect(() => {
    const video = videoRef.current;
    return () => {
      if (!video) return;
      video.removeAttribute("src");
      video.load();
    };
  }, []);

  const showFlash = (mark: Exclude<Flash, null>) => {
    setFlash(mark);
    clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setFlash(null), FLASH_MS);
  };

  const startPlayback = (video: HTMLVideoElement, onStarted?: () => void) => {
    try {
      void Promise.resolve(video.play()).then(
        () => {
          update({ isPlaying: true });
          onStarted?.();
        },
        () => {},
      );
    } catch {
      // A refused start changes nothing.
    }
  };

  const togglePlay = () => {
    const video = videoRef.current;
    if (!video) return;
    if (video.paused) {
      startPlayback(video, () => showFlash("play"));
    } else {
      video.pause();
      update({ isPlaying: false });
      showFlash("pause");
    }
  };

  useImperativeHandle(ref, () => ({
    togglePlay,
    seek(t) {
      const video = videoRef.current;
      if (!video) return;
      video.currentTime = t;
      update({ currentTime: t });
    },
    seekRelative(d) {
      const video = videoRef.current;
      if (!video) return;
      const t = Math.min(Math.max(video.currentTime + d, 0), state.duration || 0);
      video.currentTime = t;
      update({ currentTime: t });
    },
    setVolume(v) {
      const video = videoRef.current;
      if (!video) return;
      video.volume = v;
      video.muted = v === 0;
      update({ volume: v, isMuted: v === 0 });
    },
    toggleMute() {
      const video = videoRef.current;
      if (!video) return;
      if (state.isMuted) {
        const volume = state.volume === 0 ? 0.5 : state.volume;
        video.volume = volume;
        video.muted = false;
        update({ isMuted: false, volume });
      } else {
        video.muted = true;
        update({ isMuted: true });
      }
    },
    toggleLoop() {
      if (!videoRef.current) return;
      update({ isLooping: !state.isLooping });
    },
    setPlaybackRate(r) {
      const video = videoRef.current;
      if (!video) return;
      video.playbackRate = r;
      update({ playbackRate: r });
    },
    restart() {
      const video = videoRef.current;
      if (!video) return;
      video.currentTime = 0;
      startPlayback(video);
      update({ currentTime: 0, isPlaying: true });
    },
  }));

  const onLoadedMetadata = () => {
    const video = videoRef.current;
    if (!video) return;
    // A new source resets the element's rate to 1; the rate shown is the rate in force.
    video.playbackRate = state.playbackRate;
    update({ duration: Number.isFinite(video.duration) ? video.duration : 0 });
    if (autoPlay) startPlayback(video);
  };

  return (
    <div className="video-player">
      <video
        ref={videoRef}
        className={fitMode === "actual" ? "video-player__video video-player__video--actual" : "video-player__video"}
        src={src}
        autoPlay={autoPlay}
        playsInline
        onClick={togglePlay}
        onTimeUpdate={(e) => update({ currentTime: e.currentTarget.currentTime })}
        onPlay={() => {
          loop.onPlay();
          update({ isPlaying: true });
        }}
        onPause={(e) => {
          loop.onPause(e.currentTarget);
          update({ isPlaying: false });
        }}
        onEmptied={loop.onEmptied}
        onLoadedMetadata={onLoadedMetadata}
        onEnded={(e) => loop.onEnded(e.currentTarget, state.isLooping)}
        onDurationChange={(e) => {
          // Some files (streamed or recorded WebM) learn their length only while playing.
          const d = e.currentTarget.duration;
          update({ duration: Number.isFinite(d) ? d : 0 });
        }}
      />
      {flash && (
        <div className="video-player__flash" aria-hidden="true">
          {flash === "play" ? <Play size={28} fill="white" color="white" /> : <Pause size={28} fill="white" color="white" />}
        </div>
      )}
    </div>
  );
}
