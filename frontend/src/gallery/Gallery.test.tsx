import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { galleryProps } from "../test/galleryProps";
import { makeItem } from "../test/makeItem";
import type { MediaItem } from "../types";
import { Gallery, type GalleryProps } from "./Gallery";

function items(n: number): MediaItem[] {
  return Array.from({ length: n }, (_, i) => makeItem({ path: `/g/${i}.png`, width: 100, height: 100 }));
}

function show(over: Partial<GalleryProps> = {}) {
  const fake = installFakeTransport({ inShell: true });
  fake.answer("get_extension_counts", []).answer("delete_to_trash", null).answer("plugin:drag|start_drag", null);
  const props = galleryProps(items(1000), over);
  const view = render(<Gallery {...props} />);
  return { fake, props, view, scroller: screen.getByTestId("gallery-scroll") };
}

const tileIds = () => screen.queryAllByTestId("media-tile").map((t) => t.getAttribute("data-item-id"));
const spinners = () => screen.queryAllByTestId("tile-loading").length;

function scrollTo(el: HTMLElement, top: number) {
  el.scrollTop = top;
  fireEvent.scroll(el);
}

describe("Gallery", () => {
  it("mounts the tiles in view first, then those near it, positioned by transforms", async () => {
    const { scroller } = show();
    // 800 x 600 until measured: 3 columns of 253.3 px; the first frame holds
    // the rows down to 600 px, the next those down to 1,400 px.
    expect(tileIds()).toHaveLength(9);
    await waitFor(() => expect(tileIds()).toHaveLength(18));
    const cell = screen.getAllByTestId("media-tile")[4].parentElement!;
    expect(cell.style.transform).toBe(`translate3d(${10 + 760 / 3 + 10}px, ${10 + 760 / 3 + 10}px, 0)`);
    scrollTo(scroller, 20_000);
    const ids = tileIds();
    expect(ids.length).toBeLessThan(40);
    expect(ids).not.toContain("id:/g/0.png");
    expect(screen.getByTestId("gallery-count").textContent).toBe("1,000 件");
  });

  it("lays the tiles out at the width the timeline leaves before they are drawn", () => {
    // The scroller is 1,000 px wide, 952 once the 48 px timeline stands beside it.
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      if (this.dataset.testid !== "gallery-scroll") return 0;
      return screen.queryByTestId("timeline") ? 952 : 1000;
    });
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    const { view, props } = show({ items: [] });
    view.rerender(<Gallery {...props} items={items(1000)} />);
    expect(screen.getByTestId("timeline")).toBeTruthy();
    // 3 columns of (952 - 40) / 3 = 304 px, not of 320.
    const cell = screen.getAllByTestId("media-tile")[1].parentElement!;
    expect(cell.style.width).toBe("304px");
    expect(cell.style.transform).toBe("translate3d(324px, 10px, 0)");
  });

  it("a step over 800 px without a wheel turns fast scrolling on for 80 ms; 800 px does not", async () => {
    vi.useFakeTimers();
    try {
      const { scroller } = show();
      expect(spinners()).toBeGreaterThan(0);
      scrollTo(scroller, 800);
      expect(spinners()).toBeGreaterThan(0);
      scrollTo(scroller, 1601);
      expect(spinners()).toBe(0);
      await act(() => vi.advanceTimersByTimeAsync(79));
      expect(spinners()).toBe(0);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(spinners()).toBeGreaterThan(0);
      fireEvent.wheel(scroller);
      scrollTo(scroller, 5000);
      expect(spinners()).toBeGreaterThan(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("narrows by the selected extensions unless all of them are selected", () => {
    const list = [makeItem({ path: "/g/a.png" }), makeItem({ path: "/g/b.webp" }), makeItem({ path: "/g/c.PNG" })];
    const { view, props } = show({ items: list, selectedExtensions: new Set(["png"]) });
    expect(tileIds()).toEqual(["id:/g/a.png", "id:/g/c.PNG"]);
    view.rerender(<Gallery {...props} selectedExtensions={new Set(["png", "webp"])} />);
    expect(tileIds()).toHaveLength(3);
  });

  it("an empty library shows the welcome screen; an empty result with chips the no-match state", () => {
    const { view, props } = show({ items: [], onOpenFolderDialog: vi.fn() });
    fireEvent.click(screen.getByText("メディアフォルダを追加"));
    expect(props.onOpenFolderDialog).toHaveBeenCalled();
    const chips = [{ id: "query", label: '"x"', icon: null, onRemove: vi.fn() }];
    view.rerender(<Gallery {...props} activeFilters={chips} />);
    expect(screen.getByTestId("no-match")).toBeTruthy();
    // Before the list is answered an empty one says nothing about the library.
    for (const activeFilters of [[], chips]) {
      view.rerender(<Gallery {...props} activeFilters={activeFilters} isListAnswered={false} />);
      expect(screen.queryByTestId("no-match")).toBeNull();
      expect(screen.queryByTestId("welcome-screen")).toBeNull();
    }
  });

  it("menu: delete hands the item on without removing the tile; a scroll closes the menu", async () => {
    const { props, scroller } = show({ items: items(3) });
    fireEvent.contextMenu(screen.getAllByTestId("media-tile")[1], { clientX: 30, clientY: 40 });
    fireEvent.click(screen.getByText("削除"));
    expect(vi.mocked(props.itemActions.deleteToTrash).mock.calls.map(([item]) => item.path)).toEqual(["/g/1.png"]);
    expect(tileIds()).toHaveLength(3);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.contextMenu(screen.getAllByTestId("media-tile")[0]);
    expect(screen.getByRole("menu")).toBeTruthy();
    scrollTo(scroller, 5);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("dragging a tile out offers its one file as a copy", async () => {
    const { fake } = show({ items: items(2) });
    const t = screen.getAllByTestId("media-tile")[1];
    fireEvent.mouseDown(t, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(t, { buttons: 1, clientX: 30, clientY: 10 });
    await waitFor(() => expect(fake.argsOf("plugin:drag|start_drag")).toEqual([{ item: ["/g/1.png"], image: "", options: { mode: "copy" } }]));
  });

  it("sort menu: marks the current order, closes on choice, on Escape and on a click elsewhere", () => {
    const { props } = show({ view: { gridSize: "medium", layoutMode: "Tile", sortBy: "name_asc" }, items: items(1) });
    fireEvent.click(screen.getByText("並び替え"));
    expect(screen.getAllByRole("menuitemradio").map((e) => e.getAttribute("aria-checked"))).toEqual(["false", "false"]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryAllByRole("menuitemradio")).toHaveLength(0);
    fireEvent.click(screen.getByText("並び替え"));
    fireEvent.click(document.body);
    expect(screen.queryAllByRole("menuitemradio")).toHaveLength(0);
    fireEvent.click(screen.getByText("並び替え"));
    fireEvent.click(screen.getByText("作成日時 (古い順)"));
    expect(props.onChangeView).toHaveBeenCalledWith({ sortBy: "date_asc" });
    expect(screen.queryAllByRole("menuitemradio")).toHaveLength(0);
  });
});
