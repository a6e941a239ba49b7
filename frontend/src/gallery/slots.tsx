// Where the gallery draws the date instruments.
export { CalendarFilterPopover } from "../timeline/CalendarFilterPopover";
export type { CalendarFilterPopoverProps as CalendarSlotProps } from "../timeline/CalendarFilterPopover";
export { TimelineScrollbar } from "../timeline/TimelineScrollbar";
export type { TimelineScrollbarProps as TimelineSlotProps } from "../timeline/TimelineScrollbar";
