// The audio card's decorative waveform: 64 bars whose heights come from the
// file size alone (they show nothing of the sound).

export const WAVE_WIDTH = 400;
export const WAVE_HEIGHT = 60;
export const WAVE_BARS = 64;
const PITCH = WAVE_WIDTH / WAVE_BARS;

export interface Bar {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function waveformBars(fileSize: number): Bar[] {
  const size = Number.isFinite(fileSize) ? fileSize : 0;
  const bars: Bar[] = [];
  for (let i = 0; i < WAVE_BARS; i++) {
    const g = (size + 37 * i) % 100;
    const height = (Math.sin(0.2 * i) * 0.4 + 0.6) * (g / 100) * (WAVE_HEIGHT - 20) + 10;
    bars.push({ x: i * PITCH + 2, y: (WAVE_HEIGHT - height) / 2, width: PITCH - 4, height });
  }
  return bars;
}

export function drawWaveform(ctx: CanvasRenderingContext2D, fileSize: number, playing: boolean): void {
  ctx.clearRect(0, 0, WAVE_WIDTH, WAVE_HEIGHT);
  // A canvas cannot take var(): the accent is read from the palette.
  ctx.fillStyle = playing ? getComputedStyle(ctx.canvas).getPropertyValue("--accent").trim() : "#4a5568";
  for (const bar of waveformBars(fileSize)) {
    ctx.beginPath();
    ctx.roundRect(bar.x, bar.y, bar.width, bar.height, 4);
    ctx.fill();
  }
}
