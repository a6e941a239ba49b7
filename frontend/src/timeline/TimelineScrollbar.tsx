import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import type { MediaItem } from "../types";
import {
  buildTimelineModel,
  clamp01,
  isTimelineShown,
  labelAtRatio,
  maxScrollOf,
  scrollRatio,
  thinMarkers,
} from "./timelineModel";
import "./TimelineScrollbar.css";

export interface TimelineScrollbarProps {
  /** The gallery's scrolling element; the strip scrolls it directly. */
  containerRef: RefObject<HTMLElement | null>;
  /** The list as the gallery shows it, in display order. */
  items: readonly MediaItem[];
  scrollTop: number;
  totalHeight: number;
  containerHeight: number;
  /** Told true when a thumb drag starts and false when it ends (and once false on mount). */
  onDragStateChange?: (dragging: boolean) => void;
}

/** Marker spots along the track: finer than any track is tall, so thinning never moves a marker visibly. */
const MARKER_SPOTS = 4096;

interface DragSession {
  startY: number;
  startTop: number;
  move: (e: MouseEvent) => void;
  up: () => void;
}

/** A date-marked scroll bar beside the gallery that stands in for the hidden native one. */
export function TimelineScrollbar({
  containerRef,
  items,
  scrollTop,
  totalHeight,
  containerHeight,
  onDragStateChange,
}: TimelineScrollbarProps) {
  const model = useMemo(() => buildTimelineModel(items), [items]);
  const yearMarkers = useMemo(() => thinMarkers(model.yearMarkers, MARKER_SPOTS), [model]);
  const monthMarkers = useMemo(() => thinMarkers(model.monthMarkers, MARKER_SPOTS), [model]);

  const [dragging, setDragging] = useState(false);
  const [hovering, setHovering] = useState(false);

  const trackRef = useRef<HTMLDivElement>(null);
  const hoverLineRef = useRef<HTMLDivElement>(null);
  const hoverBubbleRef = useRef<HTMLDivElement>(null);
  const hoverFrame = useRef(0);
  const dragFrame = useRef(0);
  const dragTarget = useRef<number | null>(null);
  const drag = useRef<DragSession | null>(null);
  /** Set by a drag's release so that the click it may produce on the track does not jump. */
  const justDragged = useRef(false);
  // What the window listeners of a running drag read: the values of the latest render.
  const latest = useRef({ maxScroll: 1, times: model.times, onDragStateChange });

  const maxScroll = maxScrollOf(totalHeight, containerHeight);
  const ratio = scrollRatio(scrollTop, totalHeight, containerHeight);
  const visible = isTimelineShown(totalHeight, containerHeight);
  const positionLabel = useMemo(() => labelAtRatio(model.times, ratio), [model, ratio]);

  useEffect(() => {
    latest.current = { maxScroll, times: model.times, onDragStateChange };
  });

  const endDrag = (notify: boolean) => {
    cancelAnimationFrame(dragFrame.current);
    // A release right after the last move still takes the list there.
    const pending = dragTarget.current;
    dragTarget.current = null;
    if (notify && pending !== null && containerRef.current) containerRef.current.scrollTop = pending;
    const session = drag.current;
    if (!session) return;
    drag.current = null;
    window.removeEventListener("mousemove", session.move);
    window.removeEventListener("mouseup", session.up);
    if (notify) {
      setDragging(false);
      latest.current.onDragStateChange?.(false);
    }
  };

  useEffect(() => {
    latest.current.onDragStateChange?.(false);
    return () => {
      cancelAnimationFrame(hoverFrame.current);
      endDrag(false);
    };
    // Mount and unmount only.
  }, []);

  // A strip that goes away (the list now fits) ends its drag.
  useEffect(() => {
    if (!visible && drag.current) endDrag(true);
  });

  const trackPosition = (clientY: number): number | null => {
    const track = trackRef.current;
    if (!track) return null;
    const rect = track.getBoundingClientRect();
    if (rect.height <= 0) return null;
    return clamp01((clientY - rect.top) / rect.height);
  };

  const hideHover = () => {
    cancelAnimationFrame(hoverFrame.current);
    hoverLineRef.current?.classList.remove("tl-shown");
    hoverBubbleRef.current?.classList.remove("tl-shown");
  };

  const onTrackMouseMove = (e: ReactMouseEvent) => {
    if (drag.current || model.times.length === 0) return;
    const p = trackPosition(e.clientY);
    if (p === null) return;
    cancelAnimationFrame(hoverFrame.current);
    // Straight to the elements, once per frame: a pointer move re-renders nothing.
    hoverFrame.current = requestAnimationFrame(() => {
      const line = hoverLineRef.current;
      const bubble = hoverBubbleRef.current;
      if (!line || !bubble) return;
      const top = `${p * 100}%`;
      line.style.top = top;
      line.classList.add("tl-shown");
      const text = labelAtRatio(latest.current.times, p);
      bubble.style.top = top;
      // Text, never markup.
      bubble.textContent = text;
      bubble.classList.toggle("tl-shown", text !== "");
    });
  };

  const onTrackClick = (e: ReactMouseEvent) => {
    if (justDragged.current) return;
    const p = trackPosition(e.clientY);
    const container = containerRef.current;
    if (p === null || !container) return;
    container.scrollTop = p * maxScroll;
  };

  const scrollSmoothly = (e: ReactMouseEvent, top: number) => {
    e.stopPropagation();
    const container = containerRef.current;
    if (!container) return;
    if (typeof container.scrollTo === "function") container.scrollTo({ top, behavior: "smooth" });
    else container.scrollTop = top;
  };

  const onThumbMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    hideHover();
    endDrag(false);
    const container = containerRef.current;
    const session: DragSession = {
      startY: e.clientY,
      startTop: container ? container.scrollTop : scrollTop,
      move: (ev: MouseEvent) => {
        const track = trackRef.current;
        const height = track ? track.getBoundingClientRect().height : 0;
        if (height <= 0) return;
        const { maxScroll: max } = latest.current;
        const target = Math.min(max, Math.max(0, session.startTop + ((ev.clientY - session.startY) / height) * max));
        dragTarget.current = target;
        cancelAnimationFrame(dragFrame.current);
        dragFrame.current = requestAnimationFrame(() => {
          dragTarget.current = null;
          const el = containerRef.current;
          if (el) el.scrollTop = target;
        });
      },
      up: () => {
        endDrag(true);
        justDragged.current = true;
        setTimeout(() => {
          justDragged.current = false;
        }, 0);
      },
    };
    drag.current = session;
    window.addEventListener("mousemove", session.move);
    window.addEventListener("mouseup", session.up);
    setDragging(true);
    latest.current.onDragStateChange?.(true);
  };

  if (!visible) return null;

  const showPosition = (dragging || hovering) && positionLabel !== "";

  return (
    <div
      className="tl-strip"
      data-testid="timeline"
      onMouseEnter={() => setHovering(true)}
      onMouseLeave={() => {
        setHovering(false);
        hideHover();
      }}
    >
      <button type="button" className="tl-end-button" title="最上部へ" onClick={(e) => scrollSmoothly(e, 0)}>
        <ChevronUp size={15} />
      </button>
      <div className="tl-track-area">
        <div
          ref={trackRef}
          className="tl-track"
          data-testid="timeline-track"
          onMouseMove={onTrackMouseMove}
          onMouseLeave={hideHover}
          onClick={onTrackClick}
        >
          {monthMarkers.map((m) => (
            <div key={`m${m.year}-${m.month}-${m.ratio}`} className="tl-dot" style={{ top: `${m.ratio * 100}%` }} />
          ))}
          {yearMarkers.map((m) => (
            <div key={`y${m.year}-${m.ratio}`} className="tl-year" style={{ top: `${m.ratio * 100}%` }}>
              {m.year}
            </div>
          ))}
          <div ref={hoverLineRef} className="tl-hover-line" />
          <div ref={hoverBubbleRef} className="tl-bubble tl-hover-bubble" data-testid="timeline-hover" />
          <div
            className={`tl-thumb${dragging ? " tl-dragging" : ""}`}
            style={{ top: `${ratio * 100}%` }}
            onMouseDown={onThumbMouseDown}
            onClick={(e) => e.stopPropagation()}
            data-testid="timeline-thumb"
          >
            <div className="tl-thumb-pill" />
          </div>
          {showPosition && (
            <div
              className={`tl-bubble tl-position-bubble tl-shown${dragging ? " tl-strong" : ""}`}
              style={{ top: `${ratio * 100}%` }}
              data-testid="timeline-position"
            >
              {positionLabel}
            </div>
          )}
        </div>
      </div>
      <button
        type="button"
        className="tl-end-button"
        title="最下部へ"
        onClick={(e) => scrollSmoothly(e, maxScroll)}
      >
        <ChevronDown size={15} />
      </button>
    </div>
  );
}
