import { memo, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { copyText } from "../lib/clipboard";
import { itemDate } from "../lib/itemDate";
import { useLatest } from "../lib/useLatest";
import { BackendApi } from "../shell/backendApi";
import { ExtensionCountsContext } from "../shell/extensionCounts";
import { isTimelineShown } from "../timeline/timelineModel";
import type { DateFilter, GridSize, LayoutMode, MediaItem, SortBy, Stored } from "../types";
import { NoMatch, WelcomeScreen } from "./EmptyStates";
import { ChipBar, GalleryHeader, type ActiveFilterChip } from "./GalleryHeader";
import { dateRangeText } from "./headerRules";
import {
  computeGalleryLayout,
  FAST_OVERSCAN_PX,
  FAST_SCROLL_HOLD_MS,
  FAST_SCROLL_STEP_PX,
  OVERSCAN_PX,
  visibleEntries,
  WHEEL_ACTIVE_MS,
  type GalleryRect,
} from "./layout";
import { MediaTile } from "./MediaTile";
import { countExtensions, narrowItems } from "./narrow";
import { CalendarFilterPopover, TimelineScrollbar } from "./slots";
import { TileContextMenu, type ContextMenuState } from "./TileContextMenu";
import { useWindowFocus } from "./windowFocus";
import "./Gallery.css";

/** How the list is drawn and ordered; the user's settings. */
export interface GalleryView {
  gridSize: GridSize;
  layoutMode: Stored<LayoutMode>;
  sortBy: Stored<SortBy>;
}

export interface GallerySelection {
  ids: ReadonlySet<string>;
  toggle: (id: string) => void;
  clear: () => void;
  favorite: (flag: boolean) => void;
  deleteToTrash: () => void;
}

export interface GalleryItemActions {
  /** Opens the viewer on the item, moving through the list given. */
  open: (item: MediaItem, list?: MediaItem[]) => void;
  toggleFavorite: (id: string, flag: boolean) => void;
  /** The menu's delete: moves the file to the trash (App tells the user when that fails). */
  deleteToTrash: (item: MediaItem) => void;
}

export interface GalleryProps {
  items: MediaItem[];
  /** False while the first list is still on its way: an empty list then shows no empty state. */
  isListAnswered?: boolean;
  title: string;
  view: GalleryView;
  onChangeView: (change: Partial<GalleryView>) => void;
  selectedExtensions: ReadonlySet<string> | null;
  selection: GallerySelection;
  itemActions: GalleryItemActions;
  onOpenFolderDialog?: () => void;
  onOpenHelp?: () => void;
  activeFilters?: ActiveFilterChip[];
  onResetAllFilters?: () => void;
  isViewerOpen?: boolean;
}

interface CellActions {
  open: (item: MediaItem) => void;
  toggle: (id: string) => void;
  menu: (item: MediaItem, e: ReactMouseEvent) => void;
  drag: (item: MediaItem) => void;
}

interface CellProps {
  item: MediaItem;
  rect: GalleryRect;
  isScrollingFast: boolean;
  isWindowFocused: boolean;
  isSelected: boolean;
  isSelectionMode: boolean;
  isViewerOpen: boolean;
  actions: CellActions;
}

const GalleryCell = memo(function GalleryCell({ item, rect, actions, ...flags }: CellProps) {
  const onSelect = useCallback(() => actions.open(item), [actions, item]);
  const onToggleSelect = useCallback(() => actions.toggle(item.id), [actions, item.id]);
  const onDragStart = useCallback(() => actions.drag(item), [actions, item]);
  return (
    <div
      className="gallery__cell"
      style={{ width: rect.width, height: rect.height, transform: `translate3d(${rect.x}px, ${rect.y}px, 0)` }}
    >
      <MediaTile
        item={item}
        {...flags}
        onSelect={onSelect}
        onToggleSelect={onToggleSelect}
        onContextMenu={actions.menu}
        onDragStart={onDragStart}
      />
    </div>
  );
});

export function Gallery(props: GalleryProps) {
  const { items, view, selectedExtensions, selection, activeFilters = [], isViewerOpen = false, isListAnswered = true } = props;
  const selectedIds = selection.ids;
  const containerRef = useRef<HTMLDivElement | null>(null);
  // Measured with or without the timeline beside the container.
  const [size, setSize] = useState({ width: 800, height: 600, timeline: false });
  const [scrollTop, setScrollTop] = useState(0);
  const [fastScroll, setFastScroll] = useState(false);
  const [timelineDrag, setTimelineDrag] = useState(false);
  const [dateFilter, setDateFilter] = useState<DateFilter | null>(null);
  const [extensionList, setExtensionList] = useState<[string, number][]>([]);
  const [isSortOpen, setSortOpen] = useState(false);
  const [isCalendarOpen, setCalendarOpen] = useState(false);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const isWindowFocused = useWindowFocus();

  const wheelActive = useRef(false);
  const timelineDragRef = useRef(false);
  const lastOffset = useRef(0);
  const wheelTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const fastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pendingRestore = useRef<string | null>(null);

  // Extension counts of the whole catalogue; an empty answer keeps what we have.
  const itemCount = items.length;
  const extensionCounts = useContext(ExtensionCountsContext);
  useEffect(() => {
    let live = true;
    void extensionCounts.counts(null).then((pairs) => {
      if (live && pairs.length > 0) setExtensionList(pairs);
    });
    return () => {
      live = false;
    };
  }, [itemCount, extensionCounts]);
  const fallbackExtensions = useMemo(() => (extensionList.length > 0 ? null : countExtensions(items)), [extensionList, items]);
  const extensionCount = fallbackExtensions ? fallbackExtensions.length : extensionList.length;

  const narrowed = useMemo(
    () => narrowItems(items, selectedExtensions, extensionCount, dateFilter),
    [items, selectedExtensions, extensionCount, dateFilter],
  );
  const layout = useMemo(
    () => computeGalleryLayout(narrowed, view.layoutMode, view.gridSize, size.width),
    [narrowed, view.layoutMode, view.gridSize, size.width],
  );
  const isScrollingFast = fastScroll || timelineDrag;
  // The first tiles are drawn before those beyond the window's edges: the
  // overscan is mounted once the first frame with tiles is on its way.
  const [overscanReady, setOverscanReady] = useState(false);
  const hasTiles = narrowed.length > 0;
  useEffect(() => {
    if (overscanReady || !hasTiles) return;
    const frame = requestAnimationFrame(() => setOverscanReady(true));
    return () => cancelAnimationFrame(frame);
  }, [overscanReady, hasTiles]);
  const overscan = !overscanReady ? 0 : isScrollingFast ? FAST_OVERSCAN_PX : OVERSCAN_PX;

  // Container size: at mount, on every size change and on window resizes.
  const timelineShown = isTimelineShown(layout.totalHeight, size.height);
  const timelineNow = useLatest(timelineShown);
  const measure = useCallback(() => {
    const el = containerRef.current;
    if (!el) return;
    const width = el.clientWidth;
    const height = el.clientHeight;
    const timeline = timelineNow.current;
    setSize((s) => {
      const next = { width: width > 0 ? width : s.width, height: height > 0 ? height : s.height, timeline };
      return next.width === s.width && next.height === s.height && next.timeline === s.timeline ? s : next;
    });
  }, [timelineNow]);
  // The timeline takes its width from the container as it comes and goes. A
  // render that brings or takes it away mounts no tiles: the container is
  // measured again before that frame is drawn, and the tiles come at the
  // width they keep.
  useLayoutEffect(measure, [timelineShown, measure]);
  const widthSettled = size.timeline === timelineShown;
  const visible = useMemo(
    () => (widthSettled ? visibleEntries(narrowed, layout, scrollTop, size.height, overscan) : []),
    [widthSettled, narrowed, layout, scrollTop, size.height, overscan],
  );
  useLayoutEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    window.addEventListener("resize", measure);
    const onWheel = () => {
      wheelActive.current = true;
      clearTimeout(wheelTimer.current);
      wheelTimer.current = setTimeout(() => (wheelActive.current = false), WHEEL_ACTIVE_MS);
    };
    el.addEventListener("wheel", onWheel, { passive: true });
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
      el.removeEventListener("wheel", onWheel);
      clearTimeout(wheelTimer.current);
      clearTimeout(fastTimer.current);
    };
  }, [measure]);

  const holdFastScroll = useCallback(() => {
    clearTimeout(fastTimer.current);
    fastTimer.current = setTimeout(() => setFastScroll(false), FAST_SCROLL_HOLD_MS);
  }, []);

  const onScroll = () => {
    const el = containerRef.current;
    if (!el) return;
    const offset = el.scrollTop;
    const step = Math.abs(offset - lastOffset.current);
    lastOffset.current = offset;
    setScrollTop(offset);
    if (timelineDragRef.current || (!wheelActive.current && step > FAST_SCROLL_STEP_PX)) {
      setFastScroll(true);
      holdFastScroll();
    } else {
      clearTimeout(fastTimer.current);
      setFastScroll(false);
    }
    setMenu(null);
  };

  const onDragStateChange = useCallback(
    (dragging: boolean) => {
      timelineDragRef.current = dragging;
      setTimelineDrag(dragging);
      if (dragging) {
        clearTimeout(fastTimer.current);
        setFastScroll(true);
      } else holdFastScroll();
    },
    [holdFastScroll],
  );

  const scrollContainerTo = (offset: number) => {
    const el = containerRef.current;
    if (el) el.scrollTop = offset;
    lastOffset.current = offset;
    setScrollTop(offset);
  };

  const applyDateFilter = (filter: DateFilter | null) => {
    if (filter) {
      setDateFilter(filter);
      scrollContainerTo(0);
    } else if (dateFilter) {
      pendingRestore.current = visible.length > 0 ? visible[0].item.id : null;
      setDateFilter(null);
    }
  };

  // Bring the remembered item back to the top once a list holding it is laid out.
  useLayoutEffect(() => {
    const id = pendingRestore.current;
    if (!id) return;
    const index = narrowed.findIndex((i) => i.id === id);
    const rect = index >= 0 ? layout.layout[index] : undefined;
    if (!rect) return;
    pendingRestore.current = null;
    scrollContainerTo(rect.y);
  }, [narrowed, layout]);

  // Escape and clicks elsewhere close the menus.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setMenu(null);
      setSortOpen(false);
      setCalendarOpen(false);
    };
    const onClick = () => {
      setSortOpen(false);
      setCalendarOpen(false);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("click", onClick);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("click", onClick);
    };
  }, []);

  // Tiles get one stable set of actions that always sees the latest props.
  const latest = useLatest({ props, narrowed });
  const actions = useMemo<CellActions>(
    () => ({
      open: (item) => latest.current.props.itemActions.open(item, latest.current.narrowed),
      toggle: (id) => latest.current.props.selection.toggle(id),
      menu: (item, e) => setMenu({ x: e.clientX, y: e.clientY, item, tileElement: e.currentTarget as HTMLElement }),
      drag: (item) => void BackendApi.startNativeDrag([item.path]),
    }),
    [],
  );

  // The gallery's own reset buttons also drop its date filter, so "clear all" never leaves the list empty.
  const resetAll = props.onResetAllFilters
    ? () => {
        props.onResetAllFilters?.();
        setDateFilter(null);
      }
    : undefined;

  const first = visible[0];
  const visibleDate = first ? itemDate(first.item) : null;
  const dateRange = useMemo(() => dateRangeText(visible.map((v) => v.item)), [visible]);
  const selectionMode = selectedIds.size > 0;

  let content;
  if (narrowed.length > 0) {
    content = (
      <div className="gallery__canvas" style={{ height: layout.totalHeight }}>
        {visible.map(({ item, rect }) => (
          <GalleryCell
            key={item.id}
            item={item}
            rect={rect}
            isScrollingFast={isScrollingFast}
            isWindowFocused={isWindowFocused}
            isSelected={selectedIds.has(item.id)}
            isSelectionMode={selectionMode}
            isViewerOpen={isViewerOpen}
            actions={actions}
          />
        ))}
      </div>
    );
  } else if (!isListAnswered) {
    // Neither "nothing matches" nor a welcome to a catalogue that may be full: nothing is known yet.
    content = null;
  } else if (activeFilters.length > 0 || dateFilter) {
    content = <NoMatch onResetAllFilters={resetAll} />;
  } else {
    content = <WelcomeScreen onOpenFolderDialog={props.onOpenFolderDialog} onOpenHelp={props.onOpenHelp} />;
  }

  return (
    <div className="gallery">
      <GalleryHeader
        title={props.title}
        count={narrowed.length}
        dateFilter={dateFilter}
        dateRange={dateRange}
        onToggleCalendar={() => {
          setCalendarOpen((o) => !o);
          setSortOpen(false);
        }}
        onClearDateFilter={() => applyDateFilter(null)}
        calendar={
          isCalendarOpen ? (
            <CalendarFilterPopover
              items={items}
              currentFilter={dateFilter}
              visibleDate={visibleDate}
              onSelectFilter={applyDateFilter}
              onClose={() => setCalendarOpen(false)}
            />
          ) : null
        }
        selectedCount={selectedIds.size}
        onBatchFavorite={selection.favorite}
        onBatchDeleteToTrash={selection.deleteToTrash}
        onClearSelection={selection.clear}
        layoutMode={view.layoutMode}
        onChangeLayoutMode={(layoutMode) => props.onChangeView({ layoutMode })}
        gridSize={view.gridSize}
        onChangeGridSize={(gridSize) => props.onChangeView({ gridSize })}
        sortBy={view.sortBy}
        onChangeSortBy={(sortBy) => {
          props.onChangeView({ sortBy });
          setSortOpen(false);
        }}
        isSortOpen={isSortOpen}
        onToggleSort={() => setSortOpen((o) => !o)}
      />
      {activeFilters.length > 0 && <ChipBar chips={activeFilters} onResetAllFilters={resetAll} />}
      <div className="gallery__row">
        <div
          ref={containerRef}
          className="gallery__scroll no-scrollbar"
          data-testid="gallery-scroll"
          onScroll={onScroll}
          onClick={() => setMenu(null)}
        >
          {content}
        </div>
        <TimelineScrollbar
          containerRef={containerRef}
          items={narrowed}
          scrollTop={scrollTop}
          totalHeight={layout.totalHeight}
          containerHeight={size.height}
          onDragStateChange={onDragStateChange}
        />
      </div>
      {menu && (
        <TileContextMenu
          menu={menu}
          onClose={() => setMenu(null)}
          onOpenDefault={(path) => void BackendApi.openFileWithDefaultApp(path)}
          onFavorite={(item) => props.itemActions.toggleFavorite(item.id, !item.is_favorite)}
          onCopyFile={(path) => void BackendApi.copyFileToClipboard(path)}
          onCopyPath={(path) => void copyText(path)}
          onOpenInExplorer={(path) => void BackendApi.showInExplorer(path)}
          onDelete={props.itemActions.deleteToTrash}
        />
      )}
    </div>
  );
}
