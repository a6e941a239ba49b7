import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { galleryProps } from "../test/galleryProps";
import { makeItem } from "../test/makeItem";
import type { DateFilter, MediaItem } from "../types";
import { Gallery, type GalleryProps } from "./Gallery";
import type { CalendarSlotProps } from "./slots";

// A calendar that picks on command, standing in for the real popover.
vi.mock("./slots", () => ({
  TimelineScrollbar: () => null,
  CalendarFilterPopover: ({ onSelectFilter, onClose }: CalendarSlotProps) => (
    <div>
      <button type="button" onClick={() => { onSelectFilter(MARCH_5); onClose(); }}>pick March 5</button>
      <button type="button" onClick={() => { onSelectFilter(null); onClose(); }}>clear</button>
    </div>
  ),
}));

const MARCH_5: DateFilter = { type: "day", year: 2024, month: 3, day: 5, label: "2024/03/05" };
const at = (d: number, h: number) => new Date(2024, 2, d, h).getTime() / 1000;

function list(): MediaItem[] {
  // 60 items on March 4, then 3 on March 5, newest first.
  const out: MediaItem[] = [];
  for (let i = 0; i < 3; i++) out.push(makeItem({ path: `/d/5-${i}.png`, created_at: at(5, 20 - i) }));
  for (let i = 0; i < 60; i++) out.push(makeItem({ path: `/d/4-${i}.png`, created_at: at(4, 23) - i * 60 }));
  return out;
}

function show(over: Partial<GalleryProps> = {}) {
  installFakeTransport().answer("get_extension_counts", []);
  const props = galleryProps(list(), { title: "t", onResetAllFilters: vi.fn(), ...over });
  const view = render(<Gallery {...props} />);
  return { props, view, scroller: screen.getByTestId("gallery-scroll") };
}

const count = () => screen.getByTestId("gallery-count").textContent;
const openCalendar = () => fireEvent.click(screen.getByTitle(/で絞り込/));

describe("date filter", () => {
  it("setting scrolls to the top; clearing keeps the first rendered item at the top", () => {
    const { scroller } = show();
    scroller.scrollTop = 3000;
    fireEvent.scroll(scroller);
    openCalendar();
    fireEvent.click(screen.getByText("pick March 5"));
    expect(count()).toBe("3 件");
    expect(scroller.scrollTop).toBe(0);
    expect(screen.getByTitle("特定の日・月で絞り込み中 (クリックでピッカーを開く)").textContent).toContain("2024/3/5");

    fireEvent.click(screen.getByLabelText("日付フィルターを解除"));
    expect(count()).toBe("63 件");
    // The first rendered item was 5-0, at the canvas's top: it stays there.
    expect(scroller.scrollTop).toBe(10);
  });

  it("a filter whose items are gone shows the no-match state; its reset clears the date filter too", () => {
    const { props, view } = show();
    openCalendar();
    fireEvent.click(screen.getByText("pick March 5"));
    view.rerender(<Gallery {...props} items={list().slice(3)} />);
    expect(screen.getByTestId("no-match")).toBeTruthy();
    fireEvent.click(screen.getByText("すべてのフィルターをクリア"));
    expect(props.onResetAllFilters).toHaveBeenCalled();
    expect(count()).toBe("60 件");
  });
});
