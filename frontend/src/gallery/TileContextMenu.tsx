import { Copy, ExternalLink, FileCode, FolderOpen, Heart, Link, Sparkles, Trash2 } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { copyText } from "../lib/clipboard";
import { useLatest } from "../lib/useLatest";
import { BackendApi } from "../shell/backendApi";
import type { GenerationMetadata, MediaItem } from "../types";
import "./TileContextMenu.css";

export interface ContextMenuState {
  x: number;
  y: number;
  item: MediaItem;
  tileElement: HTMLElement | null;
}

export interface TileContextMenuProps {
  menu: ContextMenuState;
  onClose: () => void;
  onOpenDefault: (path: string) => void;
  onFavorite: (item: MediaItem) => void;
  onCopyFile: (path: string) => void;
  onCopyPath: (path: string) => void;
  onOpenInExplorer: (path: string) => void;
  onDelete: (item: MediaItem) => void;
}

const MENU_WIDTH_ROOM = 200;
const MENU_HEIGHT_ROOM = 320;
const LEAVE_MARGIN = 15;

/** The panel's place: at the pointer, pulled in from the right and bottom edges. */
export function menuPosition(x: number, y: number, innerWidth: number, innerHeight: number): { left: number; top: number } {
  return { left: Math.min(x, innerWidth - MENU_WIDTH_ROOM), top: Math.min(y, innerHeight - MENU_HEIGHT_ROOM) };
}

function within(r: DOMRect, x: number, y: number): boolean {
  return x >= r.left - LEAVE_MARGIN && x <= r.right + LEAVE_MARGIN && y >= r.top - LEAVE_MARGIN && y <= r.bottom + LEAVE_MARGIN;
}

/**
 * Copies a text that may still have to be fetched. The web view lets a page
 * write to the clipboard only within the click, so a fetched text goes in
 * as a clipboard item whose data arrives later; nothing is written when no
 * text results.
 */
function copyTextWhenReady(text: Promise<string | null>): Promise<void> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (typeof ClipboardItem !== "undefined" && clipboard?.write) {
    const blob = text.then((t) => {
      if (!t) throw new Error("Nothing to copy");
      return new Blob([t], { type: "text/plain" });
    });
    return clipboard.write([new ClipboardItem({ "text/plain": blob })]).catch(() => {});
  }
  return text.then((t) => (t ? copyText(t) : undefined));
}

function copyMetadataText(item: MediaItem, pick: (m: GenerationMetadata) => string | null | undefined): Promise<void> {
  const own = item.metadata ? pick(item.metadata) : null;
  if (own) return copyText(own);
  return copyTextWhenReady(
    BackendApi.getItemMetadata(item.id).then((m) => (m ? pick(m) || m.raw_parameters_text || null : null)),
  );
}

export function TileContextMenu({
  menu,
  onClose,
  onOpenDefault,
  onFavorite,
  onCopyFile,
  onCopyPath,
  onOpenInExplorer,
  onDelete,
}: TileContextMenuProps) {
  const panelRef = useRef<HTMLDivElement | null>(null);
  const onCloseRef = useLatest(onClose);

  // The leave rule: once the pointer has been near the tile or the panel, leaving both closes the menu.
  useEffect(() => {
    let armed = false;
    const onMove = (e: MouseEvent) => {
      const panel = panelRef.current?.getBoundingClientRect();
      const tile = menu.tileElement?.getBoundingClientRect();
      const inside = (!!panel && within(panel, e.clientX, e.clientY)) || (!!tile && within(tile, e.clientX, e.clientY));
      if (inside) armed = true;
      else if (armed) onCloseRef.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onCloseRef.current();
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("keydown", onKey);
    };
  }, [menu.tileElement]);

  const { item } = menu;
  const { left, top } = menuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  const act = (fn: () => void) => () => {
    fn();
    onClose();
  };
  const copyThen = (pick: (m: GenerationMetadata) => string | null | undefined) => () => {
    copyMetadataText(item, pick)
      .catch(() => {})
      .finally(() => onCloseRef.current());
  };

  const entry = (
    key: string,
    icon: ReactNode,
    text: string,
    onClick: () => void,
    variant: string,
    enabled = true,
    title?: string,
  ) => (
    <button
      key={key}
      type="button"
      role="menuitem"
      className={`tile-menu__entry tile-menu__entry--${variant}${enabled ? "" : " tile-menu__entry--disabled"}`}
      aria-disabled={!enabled}
      title={title}
      onClick={enabled ? onClick : undefined}
    >
      {icon}
      <span>{text}</span>
    </button>
  );

  return (
    <>
      <div
        className="tile-menu__backdrop"
        data-testid="tile-menu-backdrop"
        onClick={onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
      />
      <div
        ref={panelRef}
        className="tile-menu"
        role="menu"
        style={{ left, top }}
        onClick={(e) => e.stopPropagation()}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
        }}
      >
        {entry("open", <ExternalLink size={14} color="var(--accent)" />, "開く", act(() => onOpenDefault(item.path)), "plain")}
        {!item.is_temp &&
          entry(
            "favorite",
            <Heart size={14} color={item.is_favorite ? "var(--red-500)" : "var(--text-secondary)"} fill={item.is_favorite ? "var(--red-500)" : "none"} />,
            item.is_favorite ? "お気に入りを解除" : "お気に入りに追加",
            act(() => onFavorite(item)),
            "favorite",
          )}
        {entry("copy", <Copy size={14} color="var(--text-secondary)" />, "コピー", act(() => onCopyFile(item.path)), "plain")}
        {entry("path", <Link size={14} color="var(--text-secondary)" />, "パスのコピー", act(() => onCopyPath(item.path)), "plain")}
        {entry(
          "prompt",
          <Sparkles size={14} />,
          "プロンプトのコピー",
          copyThen((m) => m.positive_prompt),
          "prompt",
          item.has_metadata,
          item.has_metadata ? "AIプロンプトをクリップボードにコピー" : "AIメタデータがありません",
        )}
        {entry(
          "workflow",
          <FileCode size={14} />,
          "ワークフローのコピー",
          copyThen((m) => m.raw_workflow_json),
          "workflow",
          item.has_metadata,
          item.has_metadata ? "ComfyUI / WebUI ワークフローデータをコピー" : "ワークフロー情報がありません",
        )}
        {entry("reveal", <FolderOpen size={14} color="var(--amber-500)" />, "エクスプローラーの表示", act(() => onOpenInExplorer(item.path)), "plain")}
        <div className="tile-menu__divider" role="separator" />
        {entry("delete", <Trash2 size={14} />, "削除", act(() => onDelete(item)), "delete")}
      </div>
    </>
  );
}
