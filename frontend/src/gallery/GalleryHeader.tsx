import { ArrowUpDown, Calendar, Check, Columns2, Heart, LayoutGrid, RotateCcw, Rows2, Trash2, X } from "lucide-react";
import type { ReactNode } from "react";
import type { DateFilter, GridSize, LayoutMode, SortBy, Stored } from "../types";
import { Button } from "../ui/Button";
import "./GalleryHeader.css";

export interface ActiveFilterChip {
  id: string;
  label: string;
  icon: ReactNode;
  onRemove: () => void;
}

const LAYOUTS = [
  { value: "River", icon: Rows2, title: "River レイアウト（行揃え）" },
  { value: "Tile", icon: LayoutGrid, title: "Tile レイアウト（均等正方形）" },
  { value: "Masonry", icon: Columns2, title: "Masonry レイアウト（縦並びピン留め）" },
] as const;

const SIZES = ["small", "medium", "large"] as const;

const SORTS = [
  { value: "date_desc", label: "作成日時 (新しい順)" },
  { value: "date_asc", label: "作成日時 (古い順)" },
] as const;

export interface GalleryHeaderProps {
  title: string;
  count: number;
  dateFilter: DateFilter | null;
  dateRange: string | null;
  onToggleCalendar: () => void;
  onClearDateFilter: () => void;
  /** The calendar, drawn under the date control while open. */
  calendar?: ReactNode;
  selectedCount: number;
  onBatchFavorite: (flag: boolean) => void;
  onBatchDeleteToTrash: () => void;
  onClearSelection: () => void;
  layoutMode: Stored<LayoutMode>;
  onChangeLayoutMode: (mode: LayoutMode) => void;
  gridSize: GridSize;
  onChangeGridSize: (size: GridSize) => void;
  sortBy: Stored<SortBy>;
  onChangeSortBy: (sortBy: SortBy) => void;
  isSortOpen: boolean;
  onToggleSort: () => void;
}

export function GalleryHeader(p: GalleryHeaderProps) {
  return (
    <div className="gallery-header">
      <div className="gallery-header__left">
        <h2 className="gallery-header__title">{p.title}</h2>
        <span className="gallery-header__count" data-testid="gallery-count">
          {`${p.count.toLocaleString()} 件`}
        </span>
        <div className="gallery-header__date-anchor" onClick={(e) => e.stopPropagation()}>
          {p.dateFilter ? (
            <Button
              className="gallery-header__date gallery-header__date--active"
              title="特定の日・月で絞り込み中 (クリックでピッカーを開く)"
              icon={<Calendar size={13} />}
              onClick={p.onToggleCalendar}
            >
              <span>{p.dateRange ?? p.dateFilter.label}</span>
              <span
                role="button"
                aria-label="日付フィルターを解除"
                className="gallery-header__date-clear"
                title="日付フィルターを解除 (現在位置を維持)"
                onClick={(e) => {
                  e.stopPropagation();
                  p.onClearDateFilter();
                }}
              >
                <X size={12} />
              </span>
            </Button>
          ) : p.dateRange ? (
            <Button
              className="gallery-header__date"
              title="クリックして特定の日・月で絞り込む"
              icon={<Calendar size={13} />}
              onClick={p.onToggleCalendar}
            >
              <span>{p.dateRange}</span>
            </Button>
          ) : null}
          {p.calendar}
        </div>
      </div>

      {p.selectedCount > 0 && (
        <div className="gallery-header__selection" data-testid="selection-toolbar">
          <span className="gallery-header__selection-count">
            <Check size={14} />
            {`${p.selectedCount} 選択中`}
          </span>
          <span className="gallery-header__divider" />
          <Button className="gallery-header__icon-button gallery-header__icon-button--red" title="お気に入りに追加" icon={<Heart size={15} />} onClick={() => p.onBatchFavorite(true)} />
          <Button className="gallery-header__icon-button gallery-header__icon-button--red" title="ゴミ箱へ移動" icon={<Trash2 size={15} />} onClick={() => p.onBatchDeleteToTrash()} />
          <span className="gallery-header__divider" />
          <Button className="gallery-header__clear-selection" title="選択解除" icon={<X size={13} />} onClick={() => p.onClearSelection()}>
            解除
          </Button>
        </div>
      )}

      <div className="gallery-header__right">
        <div className="gallery-header__switch">
          {LAYOUTS.map(({ value, icon: Icon, title }) => (
            <Button
              key={value}
              title={title}
              aria-pressed={p.layoutMode === value}
              className={`gallery-header__switch-button${p.layoutMode === value ? " is-current" : ""}`}
              icon={<Icon size={15} />}
              onClick={() => p.onChangeLayoutMode(value)}
            />
          ))}
        </div>
        <div className="gallery-header__switch">
          {SIZES.map((size) => (
            <Button
              key={size}
              aria-pressed={p.gridSize === size}
              className={`gallery-header__switch-button gallery-header__switch-button--text${p.gridSize === size ? " is-current" : ""}`}
              onClick={() => p.onChangeGridSize(size)}
            >
              {size[0].toUpperCase()}
            </Button>
          ))}
        </div>
        <div className="gallery-header__sort" onClick={(e) => e.stopPropagation()}>
          <Button className="gallery-header__sort-button" icon={<ArrowUpDown size={14} />} onClick={p.onToggleSort} aria-expanded={p.isSortOpen}>
            並び替え
          </Button>
          {p.isSortOpen && (
            <div className="gallery-header__sort-menu" role="menu">
              {SORTS.map(({ value, label }) => (
                <Button
                  key={value}
                  role="menuitemradio"
                  aria-checked={p.sortBy === value}
                  className={`gallery-header__sort-entry${p.sortBy === value ? " is-current" : ""}`}
                  onClick={() => p.onChangeSortBy(value)}
                >
                  <span>{label}</span>
                  {p.sortBy === value && <Check size={14} />}
                </Button>
              ))}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

export function ChipBar({ chips, onResetAllFilters }: { chips: ActiveFilterChip[]; onResetAllFilters?: () => void }) {
  return (
    <div className="chip-bar no-scrollbar" data-testid="chip-bar">
      <span className="chip-bar__label">絞り込み:</span>
      <div className="chip-bar__row no-scrollbar">
        {chips.map((chip) => (
          <span key={chip.id} className="chip-bar__chip" data-chip={chip.id}>
            {chip.icon}
            <span className="chip-bar__chip-label">{chip.label}</span>
            <Button className="chip-bar__chip-remove" title="このフィルターを解除" aria-label="このフィルターを解除" icon={<X size={11} />} onClick={chip.onRemove} />
          </span>
        ))}
      </div>
      {onResetAllFilters && (
        <Button className="chip-bar__reset" title="すべてのフィルターを解除して全ギャラリーを表示" icon={<RotateCcw size={12} />} onClick={onResetAllFilters}>
          条件をクリア
        </Button>
      )}
    </div>
  );
}
