import {
  Check,
  ChevronDown,
  ChevronRight,
  CircleQuestionMark,
  FileQuestionMark,
  Folder,
  FolderPlus,
  Heart,
  Image,
  Sparkles,
  Star,
  Trash2,
  X,
  Zap,
} from "lucide-react";
import { useContext, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { KindIcon } from "../lib/mediaKinds";
import { BackendApi } from "../shell/backendApi";
import { ExtensionCountsContext } from "../shell/extensionCounts";
import type { MediaType, TempFolder } from "../types";
import { Button } from "../ui/Button";
import { SubfolderNode, type SubfolderList } from "./SubfolderNode";
import { folderName, isAllGalleryActive, kindExtensions, mergeExtensionCounts, visibleExtensionRows } from "./sidebarModel";
import "./Sidebar.css";

export interface SidebarProps {
  isOpen: boolean;
  selectedMediaTypes: ReadonlySet<string> | null;
  onToggleMediaType: (kind: MediaType) => void;
  selectedExtensions: ReadonlySet<string> | null;
  onToggleExtension: (extension: string) => void;
  onlyFavorites: boolean;
  onToggleFavorites: (flag: boolean) => void;
  onlyWithMetadata: boolean;
  onToggleMetadata: (flag: boolean) => void;
  onlyWithoutMetadata: boolean;
  onToggleWithoutMetadata: (flag: boolean) => void;
  watchedFolders: readonly string[];
  selectedFolder: string | null;
  onSelectFolder: (path: string | null) => void;
  onAddFolder: () => void;
  onRemoveFolder: (path: string) => void;
  tempFolders?: readonly TempFolder[];
  selectedTempFolder: string | null;
  onSelectTempFolder: (path: string | null) => void;
  onAddTempFolder: () => void;
  onRemoveTempFolder: (path: string) => void;
  onPromoteTempFolder: (path: string) => void;
  onOpenHelp: () => void;
  onResetAllFilters: () => void;
}

/** The left panel: filters, kinds and extensions, watched folders with their subfolder tree, temporary folders. */
export function Sidebar(props: SidebarProps) {
  const {
    isOpen,
    selectedMediaTypes,
    selectedExtensions,
    onlyFavorites,
    onlyWithMetadata,
    onlyWithoutMetadata,
    watchedFolders,
    selectedFolder,
    selectedTempFolder,
  } = props;
  const tempFolders = props.tempFolders ?? [];

  // View state of the panel alone; it outlives collapsing.
  const [expandedFolders, setExpandedFolders] = useState<ReadonlySet<string>>(() => new Set());
  const [subfolderMap, setSubfolderMap] = useState<ReadonlyMap<string, SubfolderList>>(() => new Map());
  const [expandedMediaTypes, setExpandedMediaTypes] = useState<ReadonlySet<string>>(() => new Set());
  const [extensionCounts, setExtensionCounts] = useState<ReadonlyMap<string, number>>(() => new Map());

  /** The latest subfolder fetch of each path: an older answer for the same path is dropped. */
  const subfolderFetches = useRef(new Map<string, number>());
  /** The latest extension-count request: an answer for an earlier folder is dropped. */
  const countRequest = useRef(0);

  const countSource = useContext(ExtensionCountsContext);
  useEffect(() => {
    const request = ++countRequest.current;
    void countSource.counts(selectedFolder).then((pairs) => {
      if (request === countRequest.current) setExtensionCounts(mergeExtensionCounts(pairs));
    });
  }, [selectedFolder, countSource]);

  const toggleExpand = (path: string, event?: MouseEvent) => {
    event?.stopPropagation();
    if (expandedFolders.has(path)) {
      // The fetched list stays for the next expansion's first frame.
      setExpandedFolders((prev) => without(prev, path));
      return;
    }
    const fetch = (subfolderFetches.current.get(path) ?? 0) + 1;
    subfolderFetches.current.set(path, fetch);
    void BackendApi.getSubfolders(path).then((list) => {
      if (subfolderFetches.current.get(path) !== fetch) return;
      setSubfolderMap((prev) => new Map(prev).set(path, list));
      // Applied to the set as it is now, so an expansion answered earlier stays.
      setExpandedFolders((prev) => (prev.has(path) ? prev : new Set(prev).add(path)));
    });
  };

  const toggleKindExpanded = (kind: string, event: MouseEvent) => {
    event.stopPropagation();
    setExpandedMediaTypes((prev) => (prev.has(kind) ? without(prev, kind) : new Set(prev).add(kind)));
  };

  const allActive = isAllGalleryActive({
    selectedFolder,
    selectedTempFolder,
    selectedMediaTypes,
    selectedExtensions,
    onlyFavorites,
    onlyWithMetadata,
    onlyWithoutMetadata,
  });

  return (
    <aside className={`sb-panel${isOpen ? "" : " sb-collapsed"}`} style={{ width: isOpen ? 256 : 56 }} data-testid="sidebar">
      <div className="sb-fixed">
        <div className="sb-section">
          <FilterEntry
            isOpen={isOpen}
            icon={<Image size={16} />}
            label="ギャラリー (すべて)"
            tooltip="すべてのギャラリー"
            active={allActive}
            activeClass="sb-active-all"
            onClick={props.onResetAllFilters}
          />
          <FilterEntry
            isOpen={isOpen}
            icon={
              <Heart
                size={16}
                color={onlyFavorites ? "var(--favorite)" : "currentColor"}
                fill={onlyFavorites ? "var(--favorite)" : "none"}
              />
            }
            label="お気に入り"
            tooltip="お気に入りフィルター (AND結合)"
            active={onlyFavorites}
            activeClass="sb-active-favorites"
            badgeClass="sb-badge-favorites"
            onClick={() => props.onToggleFavorites(!onlyFavorites)}
          />
          <FilterEntry
            isOpen={isOpen}
            icon={<Sparkles size={16} color="var(--accent)" />}
            label="AIメタデータあり"
            tooltip="AIメタデータあり (Prompt / Workflow付き)"
            active={onlyWithMetadata}
            activeClass="sb-active-with"
            badgeClass="sb-badge-with"
            onClick={() => {
              if (onlyWithMetadata) return props.onToggleMetadata(false);
              props.onToggleMetadata(true);
              props.onToggleWithoutMetadata(false);
            }}
          />
          <FilterEntry
            isOpen={isOpen}
            icon={<FileQuestionMark size={16} color="var(--amber-400)" />}
            label="メタデータなし"
            tooltip="メタデータなし (通常画像・素材・未解析ファイル)"
            active={onlyWithoutMetadata}
            activeClass="sb-active-without"
            badgeClass="sb-badge-without"
            onClick={() => {
              if (onlyWithoutMetadata) return props.onToggleWithoutMetadata(false);
              props.onToggleWithoutMetadata(true);
              props.onToggleMetadata(false);
            }}
          />
        </div>
        <div className="sb-divider" />
        <div className="sb-section" data-testid="media-section">
          {isOpen && <div className="sb-header">メディア ＆ 拡張子</div>}
          {kindExtensions.map((row) => {
            const selected = selectedMediaTypes?.has(row.kind) ?? false;
            const expanded = expandedMediaTypes.has(row.kind);
            const kindButton = (
              <Button
                className="sb-kind-button"
                title={isOpen ? undefined : row.label}
                icon={<KindIcon kind={row.kind} size={16} />}
                onClick={() => props.onToggleMediaType(row.kind)}
              >
                {isOpen && <span className="sb-label">{row.label}</span>}
              </Button>
            );
            if (!isOpen) {
              return (
                <div key={row.kind} className={`sb-row sb-icon-row${selected ? " sb-row-selected" : ""}`}>
                  {kindButton}
                </div>
              );
            }
            return (
              <div key={row.kind}>
                <div className={`sb-row sb-kind-row${selected ? " sb-row-selected" : ""}`}>
                  <Button
                    className="sb-expand"
                    aria-expanded={expanded}
                    aria-label={row.label}
                    icon={expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                    onClick={(e) => toggleKindExpanded(row.kind, e)}
                  />
                  {kindButton}
                  {selected && <Check size={12} color="var(--accent)" className="sb-check" />}
                </div>
                {expanded && (
                  <div className="sb-extensions">
                    {visibleExtensionRows(row, extensionCounts, selectedExtensions).map((ext) => (
                      <Button
                        key={ext.extension}
                        className={`sb-ext${ext.selected ? " sb-ext-selected" : ""}`}
                        icon={<span className="sb-ext-dot" />}
                        onClick={() => props.onToggleExtension(ext.extension)}
                      >
                        <span className="sb-label">.{ext.extension}</span>
                        <span className="sb-count">{ext.count}</span>
                      </Button>
                    ))}
                  </div>
                )}
              </div>
            );
          })}
        </div>
        <div className="sb-divider" />
      </div>

      <div className="sb-scroll">
        <div className="sb-section" data-testid="watched-section">
          {isOpen && (
            <div className="sb-header sb-header-with-action">
              <span>監視フォルダ</span>
              <Button className="sb-add" title="監視フォルダを追加" icon={<FolderPlus size={14} />} onClick={props.onAddFolder} />
            </div>
          )}
          {isOpen && watchedFolders.length === 0 && <div className="sb-empty">監視中のフォルダはありません</div>}
          {watchedFolders.map((path) => {
            const name = folderName(path);
            const selected = selectedFolder === path;
            const expanded = expandedFolders.has(path);
            const children = subfolderMap.get(path);
            if (!isOpen) {
              return (
                <div key={path} className={`sb-row sb-icon-row${selected ? " sb-row-selected" : ""}`}>
                  <Button
                    className="sb-kind-button"
                    title={`${name} (${path})`}
                    icon={<Folder size={16} color="var(--accent)" />}
                    onClick={() => props.onSelectFolder(selected ? null : path)}
                  />
                </div>
              );
            }
            return (
              <div key={path}>
                <div className={`sb-row sb-folder-row${selected ? " sb-row-selected" : ""}`} data-testid="watched-folder">
                  <Button
                    className="sb-expand"
                    title={expanded ? "折りたたむ" : "サブフォルダを展開"}
                    aria-expanded={expanded}
                    icon={expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                    onClick={(e) => toggleExpand(path, e)}
                  />
                  <Button
                    className="sb-folder-button sb-keep-24"
                    title={path}
                    icon={<Folder size={16} color="var(--accent)" className="sb-folder-icon" />}
                    onClick={() => props.onSelectFolder(selected ? null : path)}
                  >
                    <span className="sb-folder-text">
                      <span className="sb-folder-name">{name}</span>
                      <span className="sb-folder-path">{path}</span>
                    </span>
                  </Button>
                  <Button
                    className="sb-hover-action sb-remove"
                    title="監視を解除"
                    icon={<Trash2 size={12} />}
                    onClick={(e) => {
                      e.stopPropagation();
                      props.onRemoveFolder(path);
                    }}
                  />
                </div>
                {expanded && children && children.length > 0 && (
                  <div className="sb-subtree">
                    {children.map(([sub, count]) => (
                      <SubfolderNode
                        key={sub}
                        parentPath={path}
                        subPath={sub}
                        count={count}
                        depth={0}
                        isOpen={isOpen}
                        selectedFolder={selectedFolder}
                        expandedFolders={expandedFolders}
                        subfolderMap={subfolderMap}
                        onSelectFolder={props.onSelectFolder}
                        onToggleExpand={toggleExpand}
                      />
                    ))}
                  </div>
                )}
              </div>
            );
          })}
        </div>

        <div className="sb-section sb-temp-section" data-testid="temp-section">
          {isOpen && (
            <div className="sb-header sb-header-with-action sb-temp-header">
              <span>
                <Zap size={12} color="var(--temp)" className="sb-inline-icon" /> 一時プレビュー
              </span>
              <Button
                className="sb-add sb-temp-add"
                title="DBを汚さず一時的にフォルダをプレビュー"
                icon={<FolderPlus size={14} />}
                onClick={props.onAddTempFolder}
              />
            </div>
          )}
          {isOpen && tempFolders.length === 0 && (
            <div className="sb-temp-empty">一時的に覗きたいフォルダを追加（DBに保存されません）</div>
          )}
          {tempFolders.map((folder) => {
            const selected = selectedTempFolder === folder.path;
            const select = () => props.onSelectTempFolder(selected ? null : folder.path);
            if (!isOpen) {
              return (
                <div key={folder.id} className={`sb-row sb-icon-row sb-temp-row${selected ? " sb-temp-selected" : ""}`}>
                  <Button
                    className="sb-kind-button"
                    title={`一時プレビュー: ${folder.name} (${folder.item_count}件)`}
                    icon={<Folder size={16} color="var(--temp)" />}
                    onClick={select}
                  />
                </div>
              );
            }
            return (
              <div
                key={folder.id}
                className={`sb-row sb-folder-row sb-temp-row${selected ? " sb-temp-selected" : ""}`}
                data-testid="temp-folder"
              >
                <Button
                  className="sb-folder-button sb-keep-48"
                  title={`一時プレビュー: ${folder.path}`}
                  icon={<Folder size={16} color="var(--temp)" className="sb-folder-icon" />}
                  onClick={select}
                >
                  <span className="sb-folder-text">
                    <span className="sb-folder-name sb-temp-name">{folder.name}</span>
                    <span className="sb-folder-path">{folder.item_count} 件</span>
                  </span>
                </Button>
                <Button
                  className="sb-hover-action sb-promote"
                  title="監視フォルダに昇格（DBに本登録）"
                  icon={<Star size={12} />}
                  onClick={(e) => {
                    e.stopPropagation();
                    props.onPromoteTempFolder(folder.path);
                  }}
                />
                <Button
                  className="sb-hover-action sb-close"
                  title="一時プレビューを閉じる"
                  icon={<X size={12} />}
                  onClick={(e) => {
                    e.stopPropagation();
                    props.onRemoveTempFolder(folder.path);
                  }}
                />
              </div>
            );
          })}
        </div>
      </div>

      <div className="sb-footer">
        <Button className="sb-help" title="ヘルプ & ガイド" icon={<CircleQuestionMark size={16} color="var(--accent)" />} onClick={props.onOpenHelp}>
          {isOpen && <span className="sb-label">ヘルプ & ガイド</span>}
        </Button>
      </div>
    </aside>
  );
}

interface FilterEntryProps {
  isOpen: boolean;
  icon: ReactNode;
  label: string;
  tooltip: string;
  active: boolean;
  activeClass: string;
  badgeClass?: string;
  onClick: () => void;
}

function FilterEntry({ isOpen, icon, label, tooltip, active, activeClass, badgeClass, onClick }: FilterEntryProps) {
  return (
    <Button
      className={`sb-filter${isOpen ? "" : " sb-icon-only"}${active ? ` sb-filter-active ${activeClass}` : ""}`}
      title={tooltip}
      aria-pressed={active}
      icon={icon}
      onClick={onClick}
    >
      {isOpen && <span className="sb-label">{label}</span>}
      {isOpen && active && badgeClass && <span className={`sb-badge ${badgeClass}`}>ON</span>}
    </Button>
  );
}

function without<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  if (!set.has(value)) return set;
  const next = new Set(set);
  next.delete(value);
  return next;
}
