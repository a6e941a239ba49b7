// Where the gallery draws the date instruments. Until they exist these draw
// nothing; each becomes a re-export of the real component.
import type { RefObject } from "react";
import type { DateFilter, MediaItem } from "../types";

export interface TimelineSlotProps {
  containerRef: RefObject<HTMLDivElement | null>;
  items: MediaItem[];
  scrollTop: number;
  totalHeight: number;
  containerHeight: number;
  onDragStateChange: (dragging: boolean) => void;
}

export interface CalendarSlotProps {
  items: MediaItem[];
  currentFilter: DateFilter | null;
  visibleDate: Date | null;
  onSelectFilter: (filter: DateFilter | null) => void;
  onClose: () => void;
}

export function TimelineScrollbar(_props: TimelineSlotProps) {
  return null;
}

export function CalendarFilterPopover(_props: CalendarSlotProps) {
  return null;
}
