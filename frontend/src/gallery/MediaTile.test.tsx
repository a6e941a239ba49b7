import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { MediaItem } from "../types";
import { MediaTile, type MediaTileProps } from "./MediaTile";

afterEach(() => vi.useRealTimers());

// `strict`: rendered in StrictMode, whose rehearsal unmounts and mounts
// every effect and ref once more.
function tile(item: MediaItem, over: Partial<MediaTileProps> = {}, strict = false) {
  const props: MediaTileProps = {
    item,
    isSelected: false,
    isSelectionMode: false,
    onSelect: vi.fn(),
    onToggleSelect: vi.fn(),
    onContextMenu: vi.fn(),
    onDragStart: vi.fn(),
    ...over,
  };
  const view = render(strict ? <StrictMode><MediaTile {...props} /></StrictMode> : <MediaTile {...props} />);
  return { ...props, view, root: screen.getByTestId("media-tile") };
}

describe("MediaTile", () => {
  it("shows a hostile file name as text", () => {
    installFakeTransport({ inShell: true });
    tile(makeItem({ path: "/p/<img src=x onerror=alert(1)>.png", width: 0 }));
    expect(document.querySelectorAll("img")).toHaveLength(1);
    expect(screen.getByText("<img src=x onerror=alert(1)>.png")).toBeTruthy();
    expect(screen.getByRole("img").getAttribute("alt")).toBe("<img src=x onerror=alert(1)>.png");
    expect(screen.getByRole("img").getAttribute("src")).toBe(
      "http://127.0.0.1:4321/tok/%2Fp%2F%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.png?m=1700000000",
    );
  });

  it("lets go of its picture when it leaves the gallery, and keeps it through StrictMode's rehearsal", () => {
    installFakeTransport({ inShell: true });
    const { view } = tile(makeItem({ path: "/p/a.png" }), {}, true);
    const img = screen.getByRole("img") as HTMLImageElement;
    expect(img.getAttribute("src")).toContain("%2Fp%2Fa.png");
    view.rerender(<StrictMode>{null}</StrictMode>);
    expect(img.hasAttribute("src")).toBe(false);
  });

  it("empties its video when it leaves the gallery, and keeps it through StrictMode's rehearsal", () => {
    installFakeTransport({ inShell: true });
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    const { view } = tile(makeItem({ path: "/p/a.mp4", extension: "mp4", media_type: "video" }), {}, true);
    const video = document.querySelector("video")!;
    expect(video.getAttribute("src")).toContain("%2Fp%2Fa.mp4");
    load.mockClear();
    view.rerender(<StrictMode>{null}</StrictMode>);
    expect(video.hasAttribute("src")).toBe(false);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("hover strip: one decimal megabytes and the pixel size only when both sides are known", () => {
    const { view } = tile(makeItem({ file_size: 12.34 * 1024 * 1024, width: 1024, height: 768 }));
    expect(view.container.querySelector(".media-tile__facts")!.textContent).toBe("12.3 MB• 1024×768");
    view.unmount();
    const again = tile(makeItem({ file_size: 0, width: 0, height: 768 }));
    expect(again.view.container.querySelector(".media-tile__facts")!.textContent).toBe("0.0 MB");
  });

  it("a temporary favourite shows the temporary badge and no heart", () => {
    const { root } = tile(makeItem({ is_temp: true, is_favorite: true, has_metadata: true }));
    expect([...root.querySelectorAll("[data-badge]")].map((b) => b.getAttribute("data-badge"))).toEqual(["temp", "metadata"]);
  });

  it("retries a failing picture five times with growing delays and new addresses, then keeps the spinner", async () => {
    vi.useFakeTimers();
    installFakeTransport({ inShell: true });
    tile(makeItem({ path: "/p/a.png", modified_at: 5 }));
    const srcs: string[] = [];
    for (let attempt = 1; attempt <= 5; attempt++) {
      fireEvent.error(screen.getByRole("img"));
      const delay = 350 * attempt;
      await act(() => vi.advanceTimersByTimeAsync(delay - 1));
      expect(screen.getByRole("img").getAttribute("src")).not.toContain(`retry=${attempt}`);
      await act(() => vi.advanceTimersByTimeAsync(1));
      srcs.push(screen.getByRole("img").getAttribute("src")!);
    }
    expect(srcs.map((s) => s.slice(s.indexOf("?")))).toEqual([1, 2, 3, 4, 5].map((r) => `?m=5&retry=${r}`));
    fireEvent.error(screen.getByRole("img"));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(screen.getByRole("img").getAttribute("src")).toContain("retry=5");
    expect(screen.getByTestId("tile-loading")).toBeTruthy();
  });

  it("a picture already complete when attached counts as loaded at once", () => {
    const complete = vi.spyOn(HTMLImageElement.prototype, "complete", "get").mockReturnValue(true);
    const width = vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(64);
    tile(makeItem());
    expect(screen.queryByTestId("tile-loading")).toBeNull();
    complete.mockRestore();
    width.mockRestore();
  });

  it("while scrolling fast an unloaded tile mounts neither media nor spinner", () => {
    tile(makeItem(), { isScrollingFast: true });
    expect(document.querySelector("img")).toBeNull();
    expect(screen.queryByTestId("tile-loading")).toBeNull();
  });

  it.each([
    ["6 px on both axes", 6, 6, 1, false],
    ["7 px on one axis", 7, 0, 1, true],
    ["two buttons held", 7, 0, 3, false],
  ])("drag: %s", (_n, dx, dy, buttons, starts) => {
    const { root, onDragStart, onSelect } = tile(makeItem());
    fireEvent.mouseDown(root, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(root, { buttons, clientX: 100 + dx, clientY: 100 + dy });
    expect(onDragStart).toHaveBeenCalledTimes(starts ? 1 : 0);
    fireEvent.click(root);
    // The click that ends a drag opens nothing.
    expect(onSelect).toHaveBeenCalledTimes(starts ? 0 : 1);
  });

  it("in selection mode no drag starts and a click toggles instead of opening", () => {
    const { root, onDragStart, onSelect, onToggleSelect } = tile(makeItem(), { isSelectionMode: true });
    fireEvent.mouseDown(root, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.mouseMove(root, { buttons: 1, clientX: 50, clientY: 0 });
    fireEvent.click(root);
    expect(onDragStart).not.toHaveBeenCalled();
    expect(onSelect).not.toHaveBeenCalled();
    expect(onToggleSelect).toHaveBeenCalledTimes(1);
  });

  it("the check toggles without opening, and a right-click reports the item", () => {
    const item = makeItem();
    const { root, onSelect, onToggleSelect, onContextMenu } = tile(item);
    fireEvent.click(screen.getByLabelText("選択"));
    expect(onToggleSelect).toHaveBeenCalledTimes(1);
    expect(onSelect).not.toHaveBeenCalled();
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    root.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(vi.mocked(onContextMenu).mock.calls[0][0]).toBe(item);
  });
});

describe("MediaTile video preview", () => {
  // An observer that reports every observed tile in view at once.
  class InView {
    constructor(private readonly report: IntersectionObserverCallback) {}
    observe(target: Element) {
      this.report([{ isIntersecting: true, target } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
    }
    unobserve() {}
    disconnect() {}
    takeRecords() {
      return [];
    }
  }

  afterEach(() => vi.unstubAllGlobals());

  it("starts again from the top when it ends while it may play, and not under the viewer", async () => {
    vi.stubGlobal("IntersectionObserver", InView);
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const item = makeItem({ media_type: "video", path: "/p/clip.webm", extension: "webm" });
    const { view, onSelect, onToggleSelect, onContextMenu, onDragStart } = tile(item);
    await act(async () => {});
    const video = document.querySelector("video")!;
    expect(video.loop).toBe(false);

    const ended = async () => {
      play.mockClear();
      video.currentTime = 4;
      fireEvent.ended(video);
      await act(async () => {});
    };
    await ended();
    expect(video.currentTime).toBe(0);
    expect(play).toHaveBeenCalledTimes(1);

    const handlers = { onSelect, onToggleSelect, onContextMenu, onDragStart };
    view.rerender(<MediaTile {...handlers} item={item} isSelected={false} isSelectionMode={false} isViewerOpen />);
    await act(async () => {});
    await ended();
    expect(video.currentTime).toBe(4);
    expect(play).not.toHaveBeenCalled();
  });
});
