import { Check, ChevronDown, ChevronRight, CircleQuestionMark, Folder, FolderPlus, Star, Trash2, X, Zap } from "lucide-react";
import { useContext, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { FILTER_ENTRIES, selectFolder, selectTempFolder, toggleExtension, toggleKind, type FilterEdit, type FilterEntry } from "../lib/filterEntries";
import type { FilterSelection } from "../lib/items";
import { KindIcon } from "../lib/mediaKinds";
import { BackendApi } from "../shell/backendApi";
import { ExtensionCountsContext } from "../shell/extensionCounts";
import type { TempFolder } from "../types";
import { Button } from "../ui/Button";
import { SubfolderNode, type SubfolderList } from "./SubfolderNode";
import { folderName, kindExtensions, mergeExtensionCounts, visibleExtensionRows } from "./sidebarModel";
import "./Sidebar.css";

type SidebarEntry = FilterEntry & Required<Pick<FilterEntry, "sidebar">>;
const SIDEBAR_ENTRIES = FILTER_ENTRIES.filter((e): e is SidebarEntry => e.sidebar !== undefined);

export interface SidebarProps {
  isOpen: boolean;
  /** What narrows the list now; the entries and rows light up by it. */
  filter: FilterSelection;
  /** A change of the filter chosen here; App works it out from the filter as it then stands. */
  onChangeFilter: (edit: FilterEdit) => void;
  watchedFolders: readonly string[];
  tempFolders?: readonly TempFolder[];
  folderActions: SidebarFolderActions;
  onOpenHelp: () => void;
}

/** What the folder sections' buttons ask App to do. */
export interface SidebarFolderActions {
  add: () => void;
  remove: (path: string) => void;
  addTemp: () => void;
  removeTemp: (path: string) => void;
  promoteTemp: (path: string) => void;
}

/** The left panel: filters, kinds and extensions, watched folders with their subfolder tree, temporary folders. */
export function Sidebar(props: SidebarProps) {
  const { isOpen, filter, onChangeFilter, watchedFolders, folderActions } = props;
  const { selectedFolder, selectedTempFolder, selectedMediaTypes, selectedExtensions } = filter;
  const tempFolders = props.tempFolders ?? [];
  const onSelectFolder = (path: string | null) => onChangeFilter(selectFolder(path));

  // View state of the panel alone; it outlives collapsing.
  const [expandedFolders, setExpandedFolders] = useState<ReadonlySet<string>>(() => new Set());
  const [subfolderMap, setSubfolderMap] = useState<ReadonlyMap<string, SubfolderList>>(() => new Map());
  const [expandedMediaTypes, setExpandedMediaTypes] = useState<ReadonlySet<string>>(() => new Set());
  const [extensionCounts, setExtensionCounts] = useState<ReadonlyMap<string, number>>(() => new Map());

  /** The latest subfolder fetch of each path: an older answer for the same path is dropped. */
  const subfolderFetches = useRef(new Map<string, number>());
  const countSource = useContext(ExtensionCountsContext);
  useEffect(() => {
    // An answer for an earlier folder, or one that comes after the sidebar is gone, is dropped.
    let latest = true;
    void countSource.counts(selectedFolder).then((pairs) => {
      if (latest) setExtensionCounts(mergeExtensionCounts(pairs));
    });
    return () => {
      latest = false;
    };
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

  return (
    <aside className={`sb-panel${isOpen ? "" : " sb-collapsed"}`} style={{ width: isOpen ? 256 : 56 }} data-testid="sidebar">
      <div className="sb-fixed">
        <div className="sb-section">
          {SIDEBAR_ENTRIES.map((entry) => (
            <FilterEntryButton
              key={entry.id}
              isOpen={isOpen}
              entry={entry}
              active={entry.sidebar.isActive(filter)}
              onClick={() => onChangeFilter(entry.sidebar.click)}
            />
          ))}
        </div>
        <div className="sb-divider" />
        <div className="sb-section" data-testid="media-section">
          {isOpen && <div className="sb-header">メディア ＆ 拡張子</div>}
          {kindExtensions.map((row) => {
            const expanded = expandedMediaTypes.has(row.kind);
            const selected = selectedMediaTypes?.has(row.kind) ?? false;
            return (
              <SidebarRow
                key={row.kind}
                isOpen={isOpen}
                rowClass="sb-kind-row"
                selectedClass={selected ? "sb-row-selected" : ""}
                before={
                  <Button
                    className="sb-expand"
                    aria-expanded={expanded}
                    aria-label={row.label}
                    icon={expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                    onClick={(e) => toggleKindExpanded(row.kind, e)}
                  />
                }
                buttonClass="sb-kind-button"
                collapsedTitle={row.label}
                icon={<KindIcon kind={row.kind} size={16} />}
                onClick={() => onChangeFilter(toggleKind(row.kind))}
                label={<span className="sb-label">{row.label}</span>}
                after={selected && <Check size={12} color="var(--accent)" className="sb-check" />}
                below={
                  expanded && (
                    <div className="sb-extensions">
                      {visibleExtensionRows(row, extensionCounts, selectedExtensions).map((ext) => (
                        <Button
                          key={ext.extension}
                          className={`sb-ext${ext.selected ? " sb-ext-selected" : ""}`}
                          icon={<span className="sb-ext-dot" />}
                          onClick={() => onChangeFilter(toggleExtension(ext.extension))}
                        >
                          <span className="sb-label">.{ext.extension}</span>
                          <span className="sb-count">{ext.count}</span>
                        </Button>
                      ))}
                    </div>
                  )
                }
              />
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
              <Button className="sb-add" title="監視フォルダを追加" icon={<FolderPlus size={14} />} onClick={folderActions.add} />
            </div>
          )}
          {isOpen && watchedFolders.length === 0 && <div className="sb-empty">監視中のフォルダはありません</div>}
          {watchedFolders.map((path) => {
            const name = folderName(path);
            const selected = selectedFolder === path;
            const expanded = expandedFolders.has(path);
            const children = subfolderMap.get(path);
            return (
              <SidebarRow
                key={path}
                isOpen={isOpen}
                rowClass="sb-folder-row"
                selectedClass={selected ? "sb-row-selected" : ""}
                testId="watched-folder"
                before={
                  <Button
                    className="sb-expand"
                    title={expanded ? "折りたたむ" : "サブフォルダを展開"}
                    aria-expanded={expanded}
                    icon={expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                    onClick={(e) => toggleExpand(path, e)}
                  />
                }
                buttonClass="sb-folder-button sb-keep-24"
                title={path}
                collapsedTitle={`${name} (${path})`}
                icon={<Folder size={16} color="var(--accent)" className="sb-folder-icon" />}
                onClick={() => onSelectFolder(selected ? null : path)}
                label={
                  <span className="sb-folder-text">
                    <span className="sb-folder-name">{name}</span>
                    <span className="sb-folder-path">{path}</span>
                  </span>
                }
                after={<HoverAction className="sb-remove" title="監視を解除" icon={<Trash2 size={12} />} onClick={() => folderActions.remove(path)} />}
                below={
                  expanded &&
                  children &&
                  children.length > 0 && (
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
                          onSelectFolder={onSelectFolder}
                          onToggleExpand={toggleExpand}
                        />
                      ))}
                    </div>
                  )
                }
              />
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
                onClick={folderActions.addTemp}
              />
            </div>
          )}
          {isOpen && tempFolders.length === 0 && (
            <div className="sb-temp-empty">一時的に覗きたいフォルダを追加（DBに保存されません）</div>
          )}
          {tempFolders.map((folder) => {
            const selected = selectedTempFolder === folder.path;
            return (
              <SidebarRow
                key={folder.id}
                isOpen={isOpen}
                rowClass="sb-folder-row sb-temp-row"
                collapsedClass="sb-temp-row"
                selectedClass={selected ? "sb-temp-selected" : ""}
                testId="temp-folder"
                buttonClass="sb-folder-button sb-keep-48"
                title={`一時プレビュー: ${folder.path}`}
                collapsedTitle={`一時プレビュー: ${folder.name} (${folder.item_count}件)`}
                icon={<Folder size={16} color="var(--temp)" className="sb-folder-icon" />}
                onClick={() => onChangeFilter(selectTempFolder(selected ? null : folder.path))}
                label={
                  <span className="sb-folder-text">
                    <span className="sb-folder-name sb-temp-name">{folder.name}</span>
                    <span className="sb-folder-path">{folder.item_count} 件</span>
                  </span>
                }
                after={
                  <>
                    <HoverAction
                      className="sb-promote"
                      title="監視フォルダに昇格（DBに本登録）"
                      icon={<Star size={12} />}
                      onClick={() => folderActions.promoteTemp(folder.path)}
                    />
                    <HoverAction
                      className="sb-close"
                      title="一時プレビューを閉じる"
                      icon={<X size={12} />}
                      onClick={() => folderActions.removeTemp(folder.path)}
                    />
                  </>
                }
              />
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

interface FilterEntryButtonProps {
  isOpen: boolean;
  entry: SidebarEntry;
  active: boolean;
  onClick: () => void;
}

/** One of the entries at the top, in either width. */
function FilterEntryButton({ isOpen, entry, active, onClick }: FilterEntryButtonProps) {
  const { label, tooltip, tone } = entry.sidebar;
  return (
    <Button
      className={`sb-filter${isOpen ? "" : " sb-icon-only"}${active ? ` sb-filter-active sb-active-${tone}` : ""}`}
      title={tooltip}
      aria-pressed={active}
      icon={entry.icon({ size: 16, active })}
      onClick={onClick}
    >
      {isOpen && <span className="sb-label">{label}</span>}
      {isOpen && active && entry.flag && <span className={`sb-badge sb-badge-${tone}`}>ON</span>}
    </Button>
  );
}

interface SidebarRowProps {
  isOpen: boolean;
  /** The row's classes while the panel is open, and those it keeps while collapsed. */
  rowClass: string;
  collapsedClass?: string;
  selectedClass: string;
  testId?: string;
  /** The main button: its classes while open, tooltips for both widths, icon, click and the label shown while open. */
  buttonClass: string;
  title?: string;
  collapsedTitle: string;
  icon: ReactNode;
  onClick: () => void;
  label: ReactNode;
  /** Drawn only while the panel is open: before and after the main button, and under the row. */
  before?: ReactNode;
  after?: ReactNode;
  below?: ReactNode;
}

/** A kind or folder row. Collapsed, it is its main button's icon alone, with the collapsed tooltip. */
function SidebarRow(p: SidebarRowProps) {
  const selected = p.selectedClass ? ` ${p.selectedClass}` : "";
  if (!p.isOpen) {
    return (
      <div className={`sb-row sb-icon-row${p.collapsedClass ? ` ${p.collapsedClass}` : ""}${selected}`}>
        <Button className="sb-kind-button" title={p.collapsedTitle} icon={p.icon} onClick={p.onClick} />
      </div>
    );
  }
  return (
    <div>
      <div className={`sb-row ${p.rowClass}${selected}`} data-testid={p.testId}>
        {p.before}
        <Button className={p.buttonClass} title={p.title} icon={p.icon} onClick={p.onClick}>
          {p.label}
        </Button>
        {p.after}
      </div>
      {p.below}
    </div>
  );
}

/** A row's action that shows while the pointer is over the row; its click stays off the row. */
function HoverAction({ className, title, icon, onClick }: { className: string; title: string; icon: ReactNode; onClick: () => void }) {
  return (
    <Button
      className={`sb-hover-action ${className}`}
      title={title}
      icon={icon}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    />
  );
}

function without<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  if (!set.has(value)) return set;
  const next = new Set(set);
  next.delete(value);
  return next;
}
