import { Menu, RefreshCw, Search, Settings, X } from "lucide-react";
import type { MouseEvent } from "react";
import { appWindow } from "../shell/appWindow";
import { DRAG_REGION_ATTRIBUTE } from "../shell/guards";
import { isInShell } from "../shell/transport";
import type { ScanProgress } from "../types";
import { LogoGlyph } from "./LogoGlyph";
import { WindowButtons } from "./WindowButtons";
import "./TitleBar.css";

export interface TitleBarProps {
  isSidebarOpen: boolean;
  onToggleSidebar: () => void;
  /** The search box's text as typed (App debounces it). */
  searchQuery: string;
  onSearchChange: (text: string) => void;
  onOpenSettings: () => void;
  scanProgress: ScanProgress | null;
}

const quietly = (op: Promise<unknown>) => void op.catch(() => {});

/** The window's own title bar: sidebar toggle, logo, search, scan progress, settings and window buttons. */
export function TitleBar({
  isSidebarOpen,
  onToggleSidebar,
  searchQuery,
  onSearchChange,
  onOpenSettings,
  scanProgress,
}: TitleBarProps) {
  const onBarMouseDown = (e: MouseEvent<HTMLElement>) => {
    if (e.button !== 0 || !isInShell()) return;
    const target = e.target instanceof Element ? e.target : null;
    if (!target || target.closest("input, button")) return;
    // A press on the marked group itself is the drag-region handler's, so it starts one drag, not two.
    if (target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    quietly(e.detail === 2 ? appWindow.toggleMaximize() : appWindow.startDragging());
  };

  return (
    <header className="tb-bar" onMouseDown={onBarMouseDown} data-testid="titlebar">
      <div className="tb-left">
        <button
          type="button"
          className="tb-menu"
          title={isSidebarOpen ? "メニューを閉じる" : "メニューを開く"}
          onClick={onToggleSidebar}
        >
          <Menu size={18} />
        </button>
        <div className="tb-logo" data-testid="titlebar-logo">
          <LogoGlyph size={14} strokeWidth={2.2} />
        </div>
        <span className="tb-name">Tessary</span>
      </div>

      <div className="tb-search-block">
        <div className="tb-search">
          <Search size={14} className="tb-search-icon" />
          <input
            type="text"
            className="tb-search-input"
            value={searchQuery}
            placeholder="ギャラリーを検索（プロンプト、モデル名、Seed、タグ...）"
            spellCheck={false}
            onChange={(e) => onSearchChange(e.target.value)}
          />
          {searchQuery !== "" && (
            <button type="button" className="tb-search-clear" aria-label="検索をクリア" onClick={() => onSearchChange("")}>
              <X size={12} />
            </button>
          )}
        </div>
      </div>

      <div className="tb-right" {...{ [DRAG_REGION_ATTRIBUTE]: "" }}>
        {scanProgress && (
          <div className="tb-progress" data-testid="scan-progress">
            <RefreshCw size={11} className="animate-spin" />
            <span>
              {scanProgress.current} / {scanProgress.total}
            </span>
          </div>
        )}
        <button type="button" className="tb-settings" title="設定 (キャッシュクリア・再スキャン)" onClick={onOpenSettings}>
          <Settings size={15} />
        </button>
        <WindowButtons />
      </div>
    </header>
  );
}
