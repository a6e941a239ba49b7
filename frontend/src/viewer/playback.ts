// Video playback values shared by the player and the viewer's footer.

export interface PlaybackState {
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  volume: number;
  isMuted: boolean;
  isLooping: boolean;
  playbackRate: number;
}

export const INITIAL_PLAYBACK: PlaybackState = {
  isPlaying: true,
  currentTime: 0,
  duration: 0,
  volume: 1,
  isMuted: false,
  isLooping: true,
  playbackRate: 1,
};

export const RATE_RING: readonly number[] = [1, 1.25, 1.5, 2, 0.5];

/** The rate after `rate` in the ring; a rate outside the ring goes back to 1. */
export function nextRate(rate: number): number {
  const i = RATE_RING.indexOf(rate);
  return i < 0 ? 1 : RATE_RING[(i + 1) % RATE_RING.length];
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "mm:ss", or "hh:mm:ss" from one hour on; "00:00" for NaN or negative. */
export function formatPlaybackTime(t: number): string {
  if (!(t >= 0) || !Number.isFinite(t)) return "00:00";
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = Math.floor(t % 60);
  return h > 0 ? `${pad2(h)}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}
