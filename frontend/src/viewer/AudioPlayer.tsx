import { useEffect, useRef, useState } from "react";
import { Volume2 } from "lucide-react";
import type { MediaItem } from "../types";
import { toAssetUrl } from "../shell/assetUrl";
import { drawWaveform, WAVE_HEIGHT, WAVE_WIDTH } from "./waveform";

export interface AudioPlayerProps {
  item: MediaItem;
}

export function AudioPlayer({ item }: AudioPlayerProps) {
  const [playing, setPlaying] = useState(false);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const audioRef = useRef<HTMLAudioElement>(null);
  const src = toAssetUrl(item.path);

  useEffect(() => {
    const ctx = canvasRef.current?.getContext("2d");
    if (ctx) drawWaveform(ctx, item.file_size, playing);
  }, [item, playing]);

  // The same card plays the next audio file from its start.
  const firstSrc = useRef(src);
  useEffect(() => {
    const audio = audioRef.current;
    if (!audio || src === firstSrc.current) return;
    firstSrc.current = src;
    audio.currentTime = 0;
    try {
      void Promise.resolve(audio.play()).catch(() => {});
    } catch {
      // A refused start is ignored.
    }
  }, [src]);

  useEffect(() => {
    const audio = audioRef.current;
    return () => {
      if (!audio) return;
      audio.removeAttribute("src");
      audio.load();
    };
  }, []);

  return (
    <div className="audio-card">
      <div className="audio-card__disc">
        <Volume2 size={36} color="white" />
      </div>
      <div className="audio-card__name">{item.file_name}</div>
      <div className="audio-card__kind">{`${item.extension} AUDIO`.toUpperCase()}</div>
      <canvas ref={canvasRef} className="audio-card__wave" width={WAVE_WIDTH} height={WAVE_HEIGHT} />
      <audio
        ref={audioRef}
        className="audio-card__controls"
        src={src}
        controls
        autoPlay
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
      />
    </div>
  );
}
