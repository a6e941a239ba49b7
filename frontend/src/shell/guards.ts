// Window-wide input guards installed before the interface renders.
import { appWindow } from "./appWindow";
import { isInShell } from "./transport";

/** Blocks the web view's reload, print and view-source keys; the page's own handlers still see them. */
export function installKeyGuard(target: Window = window): () => void {
  const onKeyDown = (e: KeyboardEvent) => {
    const k = e.key;
    if (k === "F5" || (e.ctrlKey && (k === "r" || k === "R" || k === "p" || k === "P" || k === "u" || k === "U"))) {
      e.preventDefault();
    }
  };
  target.addEventListener("keydown", onKeyDown);
  return () => target.removeEventListener("keydown", onKeyDown);
}

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLElement && el.isContentEditable;
}

/**
 * Hides the web view's own context menu, except over editable fields or while
 * some non-blank text is selected. Components with their own menu handle
 * their right-clicks themselves.
 */
export function installContextMenuGuard(target: Window = window): () => void {
  const onContextMenu = (e: MouseEvent) => {
    const el = e.target instanceof Element ? e.target : null;
    if (isEditable(el)) return;
    const selected = target.getSelection?.()?.toString() ?? "";
    if (selected.trim() !== "") return;
    e.preventDefault();
  };
  target.addEventListener("contextmenu", onContextMenu);
  return () => target.removeEventListener("contextmenu", onContextMenu);
}

export const DRAG_REGION_ATTRIBUTE = "data-tessary-drag-region";

/**
 * A left press directly on an element marked as a drag region moves the
 * window; a double press toggles maximise. Presses on children (buttons in a
 * title bar) are theirs.
 */
export function installDragRegions(target: Window = window): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || !isInShell()) return;
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    const op = e.detail === 2 ? appWindow.internalToggleMaximize() : appWindow.startDragging();
    op.catch(() => {});
  };
  target.addEventListener("mousedown", onMouseDown);
  return () => target.removeEventListener("mousedown", onMouseDown);
}
