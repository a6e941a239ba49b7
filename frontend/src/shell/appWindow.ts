// Operations on the current window ("main"), in physical pixels. Each one
// rejects when the shell refuses or is absent; callers decide what a failure
// means (usually nothing). Use them only when `isInShell()` holds.
import type { PhysicalPosition, PhysicalSize } from "../types";
import { transport, type Unsubscribe } from "./transport";

const win = (op: string, args: Record<string, unknown> = {}) => transport().invoke(`plugin:window|${op}`, args);

export const appWindow = {
  isMaximized: async (): Promise<boolean> => (await win("is_maximized")) === true,
  outerPosition: async (): Promise<PhysicalPosition> => {
    const v = (await win("outer_position")) as PhysicalPosition | null;
    if (!v || typeof v.x !== "number" || typeof v.y !== "number") throw new Error("Unexpected answer");
    return { x: v.x, y: v.y };
  },
  innerSize: async (): Promise<PhysicalSize> => {
    const v = (await win("inner_size")) as PhysicalSize | null;
    if (!v || typeof v.width !== "number" || typeof v.height !== "number") throw new Error("Unexpected answer");
    return { width: v.width, height: v.height };
  },
  minimize: async (): Promise<void> => {
    await win("minimize");
  },
  toggleMaximize: async (): Promise<void> => {
    await win("toggle_maximize");
  },
  close: async (): Promise<void> => {
    await win("close");
  },
  startDragging: async (): Promise<void> => {
    await win("start_dragging");
  },
  internalToggleMaximize: async (): Promise<void> => {
    await win("internal_toggle_maximize");
  },
  onMoved: (handler: (p: PhysicalPosition) => void): Promise<Unsubscribe> =>
    transport().listen("window-moved", (p) => handler(p as PhysicalPosition)),
  onResized: (handler: (s: PhysicalSize) => void): Promise<Unsubscribe> =>
    transport().listen("window-resized", (s) => handler(s as PhysicalSize)),
  /** Calls the handler with true when the window gains the focus and false when it loses it. */
  onFocusChanged: async (handler: (focused: boolean) => void): Promise<Unsubscribe> => {
    const offFocus = await transport().listen("window-focused", () => handler(true));
    try {
      const offBlur = await transport().listen("window-blurred", () => handler(false));
      return () => {
        offFocus();
        offBlur();
      };
    } catch (e) {
      offFocus();
      throw e;
    }
  },
};
