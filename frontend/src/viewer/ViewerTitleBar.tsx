import { ArrowLeft, Info, Sparkles } from "lucide-react";
import type { MediaItem } from "../types";
import { DRAG_REGION_ATTRIBUTE } from "../shell/guards";
import { WindowButtons } from "../titlebar/WindowButtons";

export interface ViewerTitleBarProps {
  item: MediaItem;
  isInfoOpen: boolean;
  onBack: () => void;
  onToggleInfo: () => void;
}

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

export function ViewerTitleBar({ item, isInfoOpen, onBack, onToggleInfo }: ViewerTitleBarProps) {
  const rich = item.has_metadata;
  const infoClass = ["viewer-info-button", rich ? "viewer-info-button--rich" : "", isInfoOpen ? "viewer-info-button--open" : ""]
    .filter(Boolean)
    .join(" ");

  return (
    <header className="viewer-titlebar" {...dragRegion}>
      <div className="viewer-titlebar__left">
        <button type="button" className="viewer-back" title="ギャラリーに戻る (Esc)" onClick={onBack}>
          <ArrowLeft size={16} />
          <span>ギャラリー</span>
        </button>
      </div>
      <div className="viewer-titlebar__name" title={item.file_name}>
        {item.file_name}
      </div>
      <div className="viewer-titlebar__right">
        <button
          type="button"
          className={infoClass}
          title={rich ? "AIメタデータ・情報パネル切り替え (i)" : "情報パネル切り替え (i)"}
          aria-pressed={isInfoOpen}
          onClick={onToggleInfo}
        >
          {rich ? <Sparkles size={14} color="var(--accent)" /> : <Info size={14} color="var(--text-secondary)" />}
          <span>情報</span>
        </button>
        <span className="viewer-titlebar__divider" />
        <WindowButtons />
      </div>
    </header>
  );
}
