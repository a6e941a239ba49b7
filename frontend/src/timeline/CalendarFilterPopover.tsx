import { Calendar, ChevronLeft, ChevronRight, X } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import type { DateFilter, MediaItem } from "../types";
import {
  calendarCells,
  countCalendarDates,
  dayFilter,
  dayKey,
  dayTooltip,
  initialCalendarMonth,
  monthFilter,
  monthKey,
  shiftMonth,
} from "./calendarModel";
import "./CalendarFilterPopover.css";

export interface CalendarFilterPopoverProps {
  /** The gallery's whole list, before its own extension and date narrowing. */
  items: readonly MediaItem[];
  currentFilter: DateFilter | null;
  /** The date of the first tile the gallery renders, or null. */
  visibleDate: Date | null;
  /** Called with the picked filter, or null to clear it; the popover then closes. */
  onSelectFilter: (filter: DateFilter | null) => void;
  onClose: () => void;
}

const WEEKDAYS = ["日", "月", "火", "水", "木", "金", "土"];
const PANEL_WIDTH = 288;
const EDGE_MARGIN = 8;

/** A month calendar with the number of items per day; picks a month or a day to filter the gallery by. */
export function CalendarFilterPopover({
  items,
  currentFilter,
  visibleDate,
  onSelectFilter,
  onClose,
}: CalendarFilterPopoverProps) {
  const counts = useMemo(() => countCalendarDates(items), [items]);
  // Set once when the popover opens; afterwards only the month buttons move it.
  const [shown, setShown] = useState(() => initialCalendarMonth(currentFilter, visibleDate, counts.fallbackMonth));
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);

  const backdropRef = useRef<HTMLDivElement>(null);

  // The panel drops down from the element it is drawn in: the gallery's date button and its wrapper.
  useLayoutEffect(() => {
    const anchor = backdropRef.current?.parentElement;
    if (!anchor) return;
    const rect = anchor.getBoundingClientRect();
    const maxLeft = window.innerWidth - PANEL_WIDTH - EDGE_MARGIN;
    setPosition({ left: Math.max(EDGE_MARGIN, Math.min(rect.left, maxLeft)), top: rect.bottom + 8 });
  }, []);

  const { year, month } = shown;
  const monthTotal = counts.monthCounts.get(monthKey(year, month)) ?? 0;
  const monthActive = currentFilter?.type === "month" && currentFilter.year === year && currentFilter.month === month;
  const activeDay =
    currentFilter?.type === "day" && currentFilter.year === year && currentFilter.month === month
      ? currentFilter.day
      : undefined;

  const pick = (filter: DateFilter | null) => {
    onSelectFilter(filter);
    onClose();
  };

  return (
    <div ref={backdropRef} className="cal-backdrop" data-testid="calendar-backdrop" onClick={onClose}>
      <div
        className="cal-panel"
        role="dialog"
        style={position ?? undefined}
        onClick={(e) => e.stopPropagation()}
        data-testid="calendar"
      >
        <div className="cal-header">
          <button type="button" className="cal-nav" title="前月" onClick={() => setShown(shiftMonth(shown, -1))}>
            <ChevronLeft size={16} />
          </button>
          <div className="cal-title" data-testid="calendar-title">
            {year}年 {month}月
          </div>
          <button type="button" className="cal-nav" title="次月" onClick={() => setShown(shiftMonth(shown, 1))}>
            <ChevronRight size={16} />
          </button>
        </div>

        <button
          type="button"
          className={`cal-month${monthActive ? " cal-active" : ""}`}
          onClick={() => pick(monthFilter(year, month))}
        >
          <span className="cal-month-label">
            <Calendar size={13} className="cal-month-icon" />
            この月全体 ({month}月) で絞り込む
          </span>
          <span className="cal-month-count">{monthTotal.toLocaleString()} 件</span>
        </button>

        <div className="cal-grid cal-weekdays">
          {WEEKDAYS.map((w, i) => (
            <div key={w} className={i === 0 ? "cal-sunday" : i === 6 ? "cal-saturday" : undefined}>
              {w}
            </div>
          ))}
        </div>

        <div className="cal-grid" data-testid="calendar-days">
          {calendarCells(year, month).map((day, i) => {
            if (day === null) return <div key={`e${i}`} className="cal-empty" />;
            const count = counts.dateCounts.get(dayKey(year, month, day)) ?? 0;
            const active = day === activeDay;
            return (
              <button
                key={day}
                type="button"
                className={`cal-day${count > 0 ? " cal-has-items" : ""}${active ? " cal-active" : ""}`}
                disabled={count === 0}
                title={count > 0 ? dayTooltip(day, count) : undefined}
                onClick={() => pick(dayFilter(year, month, day))}
              >
                {day}
                {count > 0 && !active && <span className="cal-dot" />}
              </button>
            );
          })}
        </div>

        {currentFilter && (
          <div className="cal-clear-section">
            <button type="button" className="cal-clear" onClick={() => pick(null)}>
              <X size={13} className="cal-clear-icon" />
              フィルターを解除 (全期間表示)
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
