// Where App draws the title bar, the sidebar, the viewer and the two modal
// screens. Each is a stand-in until the real component replaces it here.
import type { ScanProgress, TempFolder } from "../types";
import type { DialogSettings } from "./settings";
import "./slots.css";

export interface TitleBarProps {
  isSidebarOpen: boolean;
  onToggleSidebar: () => void;
  searchQuery: string;
  onSearchChange: (text: string) => void;
  onOpenSettings: () => void;
  scanProgress: ScanProgress | null;
}

/** Stand-in: a draggable strip with the search box. */
export function TitleBar({ searchQuery, onSearchChange, scanProgress }: TitleBarProps) {
  return (
    <div className="slot-title-bar" data-tessary-drag-region="">
      <span className="slot-title-bar__name" data-tessary-drag-region="">
        Tessary
      </span>
      <input
        className="slot-title-bar__search"
        type="search"
        placeholder="ギャラリーを検索（プロンプト、モデル名、Seed、タグ...）"
        value={searchQuery}
        onChange={(e) => onSearchChange(e.target.value)}
      />
      {scanProgress && (
        <span className="slot-title-bar__progress" data-testid="scan-progress">{`${scanProgress.current} / ${scanProgress.total}`}</span>
      )}
    </div>
  );
}

export interface SidebarProps {
  isOpen: boolean;
  selectedMediaTypes: ReadonlySet<string> | null;
  onToggleMediaType: (kind: string) => void;
  selectedExtensions: ReadonlySet<string> | null;
  onToggleExtension: (ext: string) => void;
  onlyFavorites: boolean;
  onToggleFavorites: (flag: boolean) => void;
  onlyWithMetadata: boolean;
  onToggleMetadata: (flag: boolean) => void;
  onlyWithoutMetadata: boolean;
  onToggleWithoutMetadata: (flag: boolean) => void;
  watchedFolders: string[];
  selectedFolder: string | null;
  onSelectFolder: (path: string | null) => void;
  onAddFolder: () => void;
  onRemoveFolder: (path: string) => void;
  tempFolders: TempFolder[];
  selectedTempFolder: string | null;
  onSelectTempFolder: (path: string | null) => void;
  onAddTempFolder: () => void;
  onRemoveTempFolder: (path: string) => void;
  onPromoteTempFolder: (path: string) => void;
  onOpenHelp: () => void;
  onResetAllFilters: () => void;
}

export function Sidebar(_props: SidebarProps) {
  return null;
}

export { MediaViewer } from "../viewer/MediaViewer";
export type { MediaViewerProps } from "../viewer/MediaViewer";

export interface SettingsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onRefreshData: () => void;
  appSettings: DialogSettings;
  onUpdateSettings: (record: Partial<DialogSettings>) => void;
  /** Saves the current settings through App's one save chain; resolves when that save is done. */
  onSaveSettings: () => Promise<void>;
}

export function SettingsDialog(_props: SettingsDialogProps) {
  return null;
}

export interface HelpGuideProps {
  isOpen: boolean;
  onClose: () => void;
}

export function HelpGuide(_props: HelpGuideProps) {
  return null;
}
