// Which key or wheel turn does what in the viewer. Pure decisions; the viewer
// carries them out.

import type { MediaType } from "../types";

export type ViewerAction =
  | "endTextFocus"
  | "close"
  | "previous"
  | "next"
  | "delete"
  | "toggleInfo"
  | "togglePlay"
  | "seekBack"
  | "seekForward"
  | "toggleMute";

export interface KeyInput {
  /** The character or named key produced (KeyboardEvent.key). */
  key: string;
  /** The physical key (KeyboardEvent.code). */
  code: string;
}

/**
 * The viewer's key bindings. Letters go by the character they produce, the
 * space by its physical key; the playback keys belong to videos only.
 */
export function keyAction(input: KeyInput, mediaType: MediaType, textFocused: boolean): ViewerAction | null {
  switch (input.key) {
    case "Escape":
      return textFocused ? "endTextFocus" : "close";
    case "ArrowLeft":
      return "previous";
    case "ArrowRight":
      return "next";
    case "Delete":
      return "delete";
    case "i":
    case "I":
      return "toggleInfo";
  }
  if (mediaType !== "video") return null;
  if (input.code === "Space") return "togglePlay";
  switch (input.key) {
    case "j":
    case "J":
      return "seekBack";
    case "l":
    case "L":
      return "seekForward";
    case "m":
    case "M":
      return "toggleMute";
  }
  return null;
}

/** Keys typed into form fields (the footer's sliders included) are theirs. */
export function isFormFieldTarget(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

export const WHEEL_INTERVAL_MS = 200;
export const WHEEL_THRESHOLD = 15;

/**
 * One wheel turn over the stage: -1 (previous), +1 (next) or 0. A step counts
 * even at the end of the list, so it still holds back the next turn.
 */
export function wheelStep(deltaY: number, now: number, lastStep: number): -1 | 0 | 1 {
  if (now - lastStep < WHEEL_INTERVAL_MS) return 0;
  if (deltaY > WHEEL_THRESHOLD) return 1;
  if (deltaY < -WHEEL_THRESHOLD) return -1;
  return 0;
}

export interface Neighbours<T> {
  index: number;
  previous: T | null;
  next: T | null;
}

export function neighbours<T extends { id: string }>(list: readonly T[], id: string): Neighbours<T> {
  const index = list.findIndex((entry) => entry.id === id);
  return {
    index,
    previous: index > 0 ? list[index - 1] : null,
    next: index >= 0 && index < list.length - 1 ? list[index + 1] : null,
  };
}
