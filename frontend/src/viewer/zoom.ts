// How the viewer frames a picture or video: fit, 1:1 or a custom zoom of the
// fitted size, plus the pan offset. Pure, so the step rules test as tables.

export type FitMode = "fit" | "actual" | "custom";

export interface ViewFrame {
  mode: FitMode;
  zoom: number;
  panX: number;
  panY: number;
}

export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 5;
export const ZOOM_STEP = 0.25;

export const FIT_FRAME: ViewFrame = { mode: "fit", zoom: 1, panX: 0, panY: 0 };
export const ACTUAL_FRAME: ViewFrame = { mode: "actual", zoom: 1, panX: 0, panY: 0 };

// Steps are rounded to hundredths so repeated steps never drift (0.2 + 0.25
// must read 0.45, not 0.45000000000000007).
const toHundredths = (x: number) => Math.round(x * 100) / 100;

export function zoomIn(frame: ViewFrame): ViewFrame {
  return { ...frame, mode: "custom", zoom: Math.min(toHundredths(frame.zoom + ZOOM_STEP), MAX_ZOOM) };
}

export function zoomOut(frame: ViewFrame): ViewFrame {
  return { ...frame, mode: "custom", zoom: Math.max(toHundredths(frame.zoom - ZOOM_STEP), MIN_ZOOM) };
}

/** A double click on the stage: fit goes to 1:1, anything else back to fit. */
export function toggleFrame(frame: ViewFrame): ViewFrame {
  return frame.mode === "fit" ? ACTUAL_FRAME : FIT_FRAME;
}

/** Panning is possible everywhere except the untouched fitted view. */
export function canPan(frame: ViewFrame): boolean {
  return !(frame.mode === "fit" && frame.zoom === 1);
}

export function isFitted(frame: ViewFrame): boolean {
  return frame.mode === "fit" && frame.zoom === 1;
}

export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export function frameTransform(frame: ViewFrame): string {
  return `translate3d(${frame.panX}px, ${frame.panY}px, 0) scale(${frame.zoom})`;
}
