import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaItem } from "../types";
import { TimelineScrollbar } from "./TimelineScrollbar";

function item(i: number, year: number, month: number, day = 15): MediaItem {
  return {
    id: `id${i}`,
    path: `/m/${i}.png`,
    file_name: `${i}.png`,
    directory: "/m",
    extension: "png",
    media_type: "image",
    file_size: 1,
    created_at: new Date(year, month - 1, day, 12).getTime() / 1000,
    modified_at: 0,
    width: 10,
    height: 10,
    duration_seconds: null,
    has_metadata: false,
    is_favorite: false,
    rating: 0,
    metadata: null,
  };
}

// Newest first: 2024/2 (0-1), 2024/1 (2-3), 2023/12 (4).
const ITEMS = [item(0, 2024, 2, 9), item(1, 2024, 2, 1), item(2, 2024, 1, 20), item(3, 2024, 1, 2), item(4, 2023, 12, 5)];

/** Animation frames run only when the test says so. */
let frames: Map<number, FrameRequestCallback>;
function flushFrames() {
  const pending = [...frames.values()];
  frames.clear();
  act(() => pending.forEach((cb) => cb(performance.now())));
}

beforeEach(() => {
  frames = new Map();
  let next = 1;
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
    frames.set(next, cb);
    return next++;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => {
    frames.delete(id);
  });
});

function setup(props: Partial<{ scrollTop: number; totalHeight: number; containerHeight: number }> = {}) {
  const container = document.createElement("div");
  const containerRef = createRef<HTMLElement>() as { current: HTMLElement | null };
  containerRef.current = container;
  const onDragStateChange = vi.fn();
  const view = render(
    <TimelineScrollbar
      containerRef={containerRef}
      items={ITEMS}
      scrollTop={props.scrollTop ?? 0}
      totalHeight={props.totalHeight ?? 2000}
      containerHeight={props.containerHeight ?? 500}
      onDragStateChange={onDragStateChange}
    />,
  );
  const track = screen.queryByTestId("timeline-track");
  // The track spans y 100 to 500 on the screen.
  if (track) track.getBoundingClientRect = () => ({ top: 100, height: 400, bottom: 500, left: 0, right: 48, width: 48, x: 0, y: 100, toJSON() {} });
  return { ...view, container, onDragStateChange, track };
}

describe("TimelineScrollbar", () => {
  it("draws no strip while the list fits, and reports not dragging once set up", () => {
    const { onDragStateChange, track } = setup({ totalHeight: 500, containerHeight: 500 });
    expect(track).toBeNull();
    expect(onDragStateChange).toHaveBeenCalledWith(false);
  });

  it("labels the newer year at the year boundary and dots the other month changes", () => {
    setup();
    const track = screen.getByTestId("timeline-track");
    expect([...track.querySelectorAll(".tl-year")].map((e) => [e.textContent, (e as HTMLElement).style.top])).toEqual([
      ["2024", "75%"],
    ]);
    expect([...track.querySelectorAll(".tl-dot")].map((e) => (e as HTMLElement).style.top)).toEqual(["25%"]);
  });

  it.each([
    [300, 750], // the middle of the track: half of maxScroll (2000 - 500)
    [100, 0],
    [40, 0],
    [500, 1500],
    [900, 1500],
  ])("a click at y %d scrolls to %d at once", (y, top) => {
    const { container, track } = setup();
    fireEvent.click(track!, { clientY: y });
    expect(container.scrollTop).toBe(top);
  });

  it("drags one to one along the track, once per frame, clamped, and reports the drag", () => {
    const { container, track, onDragStateChange } = setup({ scrollTop: 300 });
    container.scrollTop = 300;
    onDragStateChange.mockClear();
    fireEvent.mouseDown(screen.getByTestId("timeline-thumb"), { clientY: 200, button: 0 });
    expect(onDragStateChange).toHaveBeenLastCalledWith(true);

    fireEvent.mouseMove(window, { clientY: 300 });
    fireEvent.mouseMove(window, { clientY: 320 });
    expect(frames.size).toBe(1);
    flushFrames();
    expect(container.scrollTop).toBe(300 + (120 / 400) * 1500);

    fireEvent.mouseMove(window, { clientY: 2000 });
    flushFrames();
    expect(container.scrollTop).toBe(1500);
    fireEvent.mouseMove(window, { clientY: -2000 });
    flushFrames();
    expect(container.scrollTop).toBe(0);

    // Released before the next frame: the list still goes where the pointer was let go.
    fireEvent.mouseMove(window, { clientY: 250 });
    fireEvent.mouseUp(window);
    expect(frames.size).toBe(0);
    expect(container.scrollTop).toBe(300 + (50 / 400) * 1500);
    expect(onDragStateChange).toHaveBeenLastCalledWith(false);
    // The click that the release makes on the track does not jump.
    fireEvent.click(track!, { clientY: 480 });
    expect(container.scrollTop).toBe(300 + (50 / 400) * 1500);
    // After the drag, the window's moves do nothing.
    fireEvent.mouseMove(window, { clientY: 400 });
    expect(frames.size).toBe(0);
  });

  it("moves the hover bubble in the next frame and writes its date as text", () => {
    const { track } = setup();
    fireEvent.mouseMove(track!, { clientY: 400 }); // p = 0.75: item 3
    const bubble = screen.getByTestId("timeline-hover");
    expect(bubble.textContent).toBe("");
    flushFrames();
    expect(bubble.textContent).toBe("2024年1月2日");
    expect(bubble.children).toHaveLength(0);
    expect(bubble.style.top).toBe("75%");
    expect(bubble.classList.contains("tl-shown")).toBe(true);
    fireEvent.mouseLeave(track!);
    expect(bubble.classList.contains("tl-shown")).toBe(false);
  });

  it("shows the date at the scroll position while the pointer is over the strip", () => {
    setup({ scrollTop: 1500 });
    expect(screen.queryByTestId("timeline-position")).toBeNull();
    fireEvent.mouseEnter(screen.getByTestId("timeline"));
    expect(screen.getByTestId("timeline-position").textContent).toBe("2023年12月5日");
  });
});
