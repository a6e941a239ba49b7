import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { MediaViewer, type MediaViewerProps } from "./MediaViewer";
import { mediaItem } from "./testItems";
import type { MediaItem } from "../types";

// jsdom has media elements without playback: play and pause flip `paused`
// and fire the element's events as a browser would.
const paused = new WeakMap<HTMLMediaElement, boolean>();
beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "paused", "get").mockImplementation(function (this: HTMLMediaElement) {
    return paused.get(this) ?? true;
  });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    paused.set(this, false);
    this.dispatchEvent(new Event("play"));
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
    paused.set(this, true);
    this.dispatchEvent(new Event("pause"));
  });
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  vi.useRealTimers();
});

/** The video's metadata arrive; the player then starts it. */
async function loaded(video: HTMLVideoElement, duration = 60) {
  Object.defineProperty(video, "duration", { configurable: true, value: duration });
  fireEvent.loadedMetadata(video);
  await act(async () => {});
}

type Handlers = Omit<MediaViewerProps, "item" | "allItems" | "isInfoOpen">;

/** The viewer with App's side of navigation and the panel flag. */
function Host({ start, list, handlers, infoOpen }: { start: MediaItem; list: MediaItem[]; handlers: Handlers; infoOpen: boolean }) {
  const [item, setItem] = useState(start);
  const [isInfoOpen, setInfoOpen] = useState(infoOpen);
  return (
    <MediaViewer
      {...handlers}
      item={item}
      allItems={list}
      isInfoOpen={isInfoOpen}
      onNavigate={(next) => {
        handlers.onNavigate(next);
        setItem(next);
      }}
      onToggleInfo={() => {
        handlers.onToggleInfo();
        setInfoOpen((v) => !v);
      }}
    />
  );
}

function openViewer(list: MediaItem[], start = list[0], infoOpen = false) {
  const handlers = {
    onClose: vi.fn(),
    onNavigate: vi.fn(),
    onToggleInfo: vi.fn(),
    onToggleFavorite: vi.fn(),
    onDeleteToTrash: vi.fn(),
  };
  const view = render(<Host start={start} list={list} handlers={handlers} infoOpen={infoOpen} />);
  return { ...view, ...handlers };
}

const position = () => screen.getByTestId("viewer-position").textContent;
const stage = () => screen.getByTestId("viewer-stage");
const images = (n: number) => Array.from({ length: n }, (_, i) => mediaItem(`img${i + 1}`));

describe("keys", () => {
  it("navigate, close, delete and toggle the panel, without wrapping around", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const list = images(3);
    const v = openViewer(list);
    expect(position()).toBe("1 / 3");

    await user.keyboard("{ArrowLeft}");
    expect(v.onNavigate).not.toHaveBeenCalled();
    await user.keyboard("{ArrowRight}{ArrowRight}{ArrowRight}");
    expect(v.onNavigate.mock.calls.map(([item]) => item.id)).toEqual(["img2", "img3"]);
    expect(position()).toBe("3 / 3");

    await user.keyboard("i");
    await user.keyboard("I");
    expect(v.onToggleInfo).toHaveBeenCalledTimes(2);
    await user.keyboard("{Delete}");
    expect(v.onDeleteToTrash).toHaveBeenCalledWith("/home/me/art/img3.png");
    await user.keyboard("{Escape}");
    expect(v.onClose).toHaveBeenCalledTimes(1);
  });

  it("are ignored while the volume slider keeps the focus", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const list = [mediaItem("v1", { media_type: "video" }), mediaItem("v2", { media_type: "video" })];
    const v = openViewer(list);
    const video = document.querySelector("video")!;
    await loaded(video);
    expect(video.paused).toBe(false);

    await user.click(screen.getByRole("slider", { name: "音量" }));
    await user.keyboard("{Escape}{ArrowRight}{Delete}im ");
    expect(v.onClose).not.toHaveBeenCalled();
    expect(v.onNavigate).not.toHaveBeenCalled();
    expect(v.onDeleteToTrash).not.toHaveBeenCalled();
    expect(v.onToggleInfo).not.toHaveBeenCalled();
    expect(video.paused).toBe(false);
    expect(video.muted).toBe(false);

    // Once the focus has left the slider the keys work again.
    await user.click(stage());
    await user.keyboard("m");
    expect(video.muted).toBe(true);
  });

  it("bind Space, j, l and m to videos only; Space's default is stopped only there", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const list = [mediaItem("v1", { media_type: "video" }), mediaItem("p1")];
    openViewer(list);
    const video = document.querySelector("video")!;
    await loaded(video);

    const space = () => fireEvent.keyDown(window, { key: " ", code: "Space" });
    expect(space()).toBe(false); // default prevented
    expect(video.paused).toBe(true);
    expect(screen.getByTitle("再生 (Space)")).toBeTruthy();
    space();
    await act(async () => {});
    expect(video.paused).toBe(false);

    await user.keyboard("l");
    expect(video.currentTime).toBe(5);
    await user.keyboard("j{j}");
    expect(video.currentTime).toBe(0);

    await user.keyboard("{ArrowRight}");
    expect(document.querySelector("video")).toBeNull();
    expect(space()).toBe(true); // left to the page
  });

  it("let the first Esc end the reader's focus; arrows still navigate", async () => {
    const fake = installFakeTransport().answer("read_text_content", (args: { path?: unknown }) => `text of ${String(args.path)}`);
    const user = userEvent.setup();
    const list = [mediaItem("t1", { media_type: "text" }), mediaItem("t2", { media_type: "text" })];
    const v = openViewer(list);
    await user.click(await screen.findByText("text of /home/me/art/t1.txt"));
    expect(screen.getByText("フォーカス中: テキストスクロール（外側クリックで前後移動）")).toBeTruthy();

    await user.keyboard("{Escape}");
    expect(v.onClose).not.toHaveBeenCalled();
    expect(screen.getByText("クリックでスクロール操作を有効化")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(v.onClose).toHaveBeenCalledTimes(1);

    await user.click(screen.getByText("text of /home/me/art/t1.txt"));
    await user.keyboard("{ArrowRight}");
    expect(position()).toBe("2 / 2");
    expect(await screen.findByText("text of /home/me/art/t2.txt")).toBeTruthy();
    expect(screen.getByText("クリックでスクロール操作を有効化")).toBeTruthy();
    expect(fake.callsTo("read_text_content")).toHaveLength(2);
  });
});

describe("wheel", () => {
  it("moves at most one item per 200 ms and ignores small deltas", () => {
    vi.useFakeTimers();
    installFakeTransport();
    const v = openViewer(images(5));
    const turn = (deltaY: number, afterMs: number) => {
      act(() => vi.advanceTimersByTime(afterMs));
      fireEvent.wheel(stage(), { deltaY });
    };
    turn(15, 1000);
    turn(-15, 0);
    expect(v.onNavigate).not.toHaveBeenCalled();
    turn(100, 0);
    turn(100, 150);
    expect(position()).toBe("2 / 5");
    turn(100, 100); // 250 ms after the step
    expect(position()).toBe("3 / 5");
    turn(-40, 250);
    expect(position()).toBe("2 / 5");

    // Over the footer it does nothing.
    fireEvent.wheel(screen.getByTestId("viewer-position"), { deltaY: 100 });
    expect(position()).toBe("2 / 5");
  });

  it("scrolls a focused text reader instead of navigating", async () => {
    installFakeTransport().answer("read_text_content", "hello");
    const user = userEvent.setup();
    const v = openViewer([mediaItem("t1", { media_type: "text" }), mediaItem("t2", { media_type: "text" })]);
    await user.click(await screen.findByText("hello"));
    fireEvent.wheel(screen.getByText("hello"), { deltaY: 100 });
    expect(v.onNavigate).not.toHaveBeenCalled();
    await user.click(stage());
    fireEvent.wheel(screen.getByText("hello"), { deltaY: 100 });
    expect(v.onNavigate).toHaveBeenCalledTimes(1);
  });
});

describe("zoom and pan", () => {
  const wrapper = () => screen.getByTestId("zoom-wrapper");
  const zoomValue = () => screen.getByTestId("zoom-value").textContent;

  it("steps through the zoom range and switches between fit and 1:1", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    openViewer(images(1));
    const fit = screen.getByTitle("全体表示 (Fit)");
    const actual = screen.getByTitle("原寸大 (1:1)");
    expect(fit.className).toContain("viewer-button--on");

    for (let i = 0; i < 5; i++) await user.click(screen.getByTitle("縮小 (-)"));
    expect(zoomValue()).toBe("20%");
    await user.click(screen.getByTitle("拡大 (+)"));
    expect(zoomValue()).toBe("45%");
    expect(wrapper().style.transform).toBe("translate3d(0px, 0px, 0) scale(0.45)");
    expect(fit.className).not.toContain("viewer-button--on");

    await user.dblClick(stage());
    expect(zoomValue()).toBe("100%");
    expect(fit.className).toContain("viewer-button--on");
    await user.dblClick(stage());
    expect(actual.className).toContain("viewer-button--on");
    expect(document.querySelector("img")!.className).toContain("viewer-image--actual");

    // From 1:1, zoom in scales the fitted size.
    await user.click(screen.getByTitle("拡大 (+)"));
    expect(zoomValue()).toBe("125%");
    expect(actual.className).not.toContain("viewer-button--on");
    expect(fit.className).not.toContain("viewer-button--on");
    expect(document.querySelector("img")!.className).not.toContain("viewer-image--actual");
  });

  it("pans only away from the untouched fit, one to one with the pointer", () => {
    installFakeTransport();
    openViewer(images(2));
    const drag = (dx: number, dy: number) => {
      fireEvent.mouseDown(stage(), { button: 0, clientX: 100, clientY: 100 });
      fireEvent.mouseMove(stage(), { clientX: 100 + dx, clientY: 100 + dy });
      fireEvent.mouseUp(stage());
    };
    drag(30, 40);
    expect(wrapper().style.transform).toBe("translate3d(0px, 0px, 0) scale(1)");
    expect(stage().className).not.toContain("pannable");

    fireEvent.click(screen.getByTitle("原寸大 (1:1)"));
    expect(stage().className).toContain("viewer-stage--pannable");
    drag(30, 40);
    drag(-10, 5);
    expect(wrapper().style.transform).toBe("translate3d(20px, 45px, 0) scale(1)");

    fireEvent.mouseDown(stage(), { button: 0, clientX: 0, clientY: 0 });
    expect(wrapper().className).toContain("zoom-wrapper--panning");
    fireEvent.mouseLeave(stage());
    fireEvent.mouseMove(stage(), { clientX: 500, clientY: 500 });
    expect(wrapper().style.transform).toBe("translate3d(20px, 45px, 0) scale(1)");

    // Another item starts fitted again.
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(wrapper().style.transform).toBe("translate3d(0px, 0px, 0) scale(1)");
    expect(screen.getByTitle("全体表示 (Fit)").className).toContain("viewer-button--on");
  });

  it("does nothing on a double click over audio or text", async () => {
    installFakeTransport().answer("read_text_content", "words");
    const user = userEvent.setup();
    openViewer([mediaItem("a1", { media_type: "audio" }), mediaItem("t1", { media_type: "text" })]);
    expect(screen.queryByTitle("全体表示 (Fit)")).toBeNull();
    await user.dblClick(stage());
    expect(screen.queryByTestId("zoom-wrapper")).toBeNull();
  });
});

describe("layout", () => {
  it("shows the buttons that have somewhere to go and keeps next clear of the panel", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const list = images(3);
    openViewer(list, list[0], true);
    expect(screen.queryByTitle("前のメディア (← / ホイール上)")).toBeNull();
    const next = screen.getByTitle("次のメディア (→ / ホイール下)");
    expect(next.className).toContain("viewer-nav--beside-panel");
    await user.click(screen.getByTitle("情報パネル切り替え (i)"));
    expect(screen.getByTitle("次のメディア (→ / ホイール下)").className).not.toContain("viewer-nav--beside-panel");
    await user.click(next);
    expect(screen.getByTitle("前のメディア (← / ホイール上)")).toBeTruthy();
  });

  it("shows a one-item list as 1 / 1 with no buttons", () => {
    installFakeTransport();
    openViewer(images(1));
    expect(position()).toBe("1 / 1");
    expect(screen.queryByTitle("前のメディア (← / ホイール上)")).toBeNull();
    expect(screen.queryByTitle("次のメディア (→ / ホイール下)")).toBeNull();
  });

  it("offers the heart except for temporary items, which can still be deleted", async () => {
    installFakeTransport();
    const user = userEvent.setup();
    const liked = mediaItem("p1", { is_favorite: true });
    const temp = mediaItem("p2", { is_temp: true });
    const v = openViewer([liked, temp]);
    await user.click(screen.getByTitle("お気に入り"));
    expect(v.onToggleFavorite).toHaveBeenCalledWith("p1", false);
    expect(screen.getByText("2.40 MB")).toBeTruthy();
    expect(screen.getByText("1024 × 768")).toBeTruthy();

    await user.keyboard("{ArrowRight}");
    expect(screen.queryByTitle("お気に入り")).toBeNull();
    await user.keyboard("{Delete}");
    expect(v.onDeleteToTrash).toHaveBeenCalledWith("/home/me/art/p2.png");
  });
});

describe("text reader", () => {
  it("drops a reply for an item no longer shown and keeps the old text until the new one arrives", async () => {
    const fake = installFakeTransport().hold("read_text_content");
    const list = [mediaItem("t1", { media_type: "text" }), mediaItem("t2", { media_type: "text" }), mediaItem("t3", { media_type: "text" })];
    openViewer(list);
    expect(screen.getByText("読み込み中...")).toBeTruthy();
    await act(async () => fake.pending()[0].release("first"));
    expect(screen.getByText("first")).toBeTruthy();

    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    const [forT2, forT3] = fake.pending();
    expect([forT2.args.path, forT3.args.path]).toEqual(["/home/me/art/t2.txt", "/home/me/art/t3.txt"]);
    expect(screen.getByText("first")).toBeTruthy();
    await act(async () => forT3.release("third"));
    await act(async () => forT2.release("second"));
    expect(screen.getByText("third")).toBeTruthy();
    expect(screen.queryByText("second")).toBeNull();
  });

  it("shows text literally, cuts it at one MiB with a note, and shows a refusal as an error", async () => {
    const big = "<b>x</b>\n" + "y".repeat(2 * 1024 * 1024);
    installFakeTransport().answer("read_text_content", ({ path }: { path?: unknown }) => {
      if (String(path).endsWith("huge.log")) throw new Error("file is larger than 64 MiB");
      return big;
    });
    const list = [mediaItem("t1", { media_type: "text" }), mediaItem("t2", { media_type: "text", file_name: "huge.log", extension: "log" })];
    const { container } = openViewer(list);
    const pre = await screen.findByText(/^<b>x<\/b>/);
    expect(container.querySelector(".text-reader b")).toBeNull();
    expect(new TextEncoder().encode(pre.textContent!).length).toBe(1024 * 1024);
    expect(screen.getByText(/先頭の 1 MiB のみ表示しています。残りは表示されません。/)).toBeTruthy();

    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect((await screen.findByRole("alert")).textContent).toContain("file is larger than 64 MiB");
  });
});

describe("video footer", () => {
  function openVideos() {
    installFakeTransport();
    const list = [mediaItem("v1", { media_type: "video" }), mediaItem("v2", { media_type: "video" })];
    const v = openViewer(list);
    return { ...v, video: () => document.querySelector("video")! };
  }

  it("walks the rate ring and keeps the rate in force when the next video loads", async () => {
    const user = userEvent.setup();
    const { video } = openVideos();
    const rate = screen.getByTitle("再生速度");
    expect(rate.textContent).toBe("1x");
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      await user.click(rate);
      seen.push(rate.textContent!);
    }
    expect(seen).toEqual(["1.25x", "1.5x", "2x", "0.5x", "1x"]);
    await user.click(rate);
    expect(video().playbackRate).toBe(1.25);

    await user.keyboard("{ArrowRight}");
    video().playbackRate = 1; // what a media element does with a new source
    fireEvent.loadedMetadata(video());
    expect(video().playbackRate).toBe(1.25);
    expect(screen.getByTitle("再生速度").textContent).toBe("1.25x");
  });

  it("brings the sound back at half volume after the slider went to 0", async () => {
    const { video } = openVideos();
    const slider = screen.getByRole<HTMLInputElement>("slider", { name: "音量" });
    fireEvent.change(slider, { target: { value: "0" } });
    expect(video().muted).toBe(true);
    expect(screen.getByTitle("ミュート解除 (M)").querySelector(".lucide-volume-x")).toBeTruthy();
    fireEvent.click(screen.getByTitle("ミュート解除 (M)"));
    expect(video().muted).toBe(false);
    expect(video().volume).toBe(0.5);
    expect(slider.value).toBe("0.5");
    expect(screen.getByTitle("ミュート (M)").querySelector(".lucide-volume-2")).toBeTruthy();
  });

  it("has a seek strip from 0 to 100 until the duration is known, then seeks within it", async () => {
    const { video } = openVideos();
    const seek = screen.getByRole<HTMLInputElement>("slider", { name: "再生位置" });
    expect(seek.max).toBe("100");
    expect((document.querySelector(".seek-strip__fill") as HTMLElement).style.width).toBe("0%");

    await loaded(video(), 80);
    expect(seek.max).toBe("80");
    fireEvent.change(seek, { target: { value: "20" } });
    expect(video().currentTime).toBe(20);
    expect((document.querySelector(".seek-strip__fill") as HTMLElement).style.width).toBe("25%");
    expect(screen.getByTestId("playback-time").textContent).toBe("00:20 / 01:20");

    // The next video starts from the top with the same player.
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByTestId("playback-time").textContent).toBe("00:00 / 00:00");
  });

  it("flashes on play and pause and clears the flash after 400 ms", async () => {
    vi.useFakeTimers();
    const { video } = openVideos();
    await loaded(video());
    fireEvent.click(video());
    expect(document.querySelector(".video-player__flash .lucide-pause")).toBeTruthy();
    act(() => vi.advanceTimersByTime(400));
    expect(document.querySelector(".video-player__flash")).toBeNull();
    fireEvent.click(screen.getByTitle("再生 (Space)"));
    await act(async () => {});
    expect(document.querySelector(".video-player__flash .lucide-play")).toBeTruthy();
  });

  it("loops in script from the end back to the top, and stops at the end once looping is off", async () => {
    const { video } = openVideos();
    await loaded(video(), 4);
    const play = vi.mocked(HTMLMediaElement.prototype.play);
    // Reaching the end as the engine does: it pauses the element ("pause" with
    // `ended` set), then fires "ended".
    const atEnd = vi.spyOn(HTMLMediaElement.prototype, "ended", "get").mockReturnValue(false);
    const reachEnd = async () => {
      play.mockClear();
      video().currentTime = 4;
      atEnd.mockReturnValue(true);
      if (!video().paused) {
        paused.set(video(), true);
        fireEvent.pause(video());
      }
      fireEvent.ended(video());
      atEnd.mockReturnValue(false);
      await act(async () => {});
    };
    // The element's own loop stays off, so the engine never loops it as well.
    expect(video().loop).toBe(false);
    await reachEnd();
    expect(video().currentTime).toBe(0);
    expect(play).toHaveBeenCalledTimes(1);
    expect(screen.getByTitle("一時停止 (Space)")).toBeTruthy();

    const loop = screen.getByRole("button", { name: "ループ再生" });
    fireEvent.click(loop);
    expect(loop.getAttribute("aria-pressed")).toBe("false");
    await reachEnd();
    expect(video().currentTime).toBe(4);
    expect(play).not.toHaveBeenCalled();
    expect(video().loop).toBe(false);

    // Looping again: a video that stands at its end stays there until it plays.
    fireEvent.click(loop);
    await reachEnd();
    expect(play).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTitle("再生 (Space)"));
    await act(async () => {});
    await reachEnd();
    expect(video().currentTime).toBe(0);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("leaves a paused looping video paused when L or the seek strip takes it to its end", async () => {
    const { video } = openVideos();
    await loaded(video(), 4);
    const play = vi.mocked(HTMLMediaElement.prototype.play);
    fireEvent.click(screen.getByTitle("一時停止 (Space)"));
    await act(async () => {});
    play.mockClear();
    const byKey = () => fireEvent.keyDown(window, { key: "l" });
    const bySlider = () => fireEvent.change(document.querySelector(".seek-strip__input")!, { target: { value: "4" } });
    for (const reach of [byKey, bySlider]) {
      video().currentTime = 3;
      act(reach);
      fireEvent.ended(video());
      await act(async () => {});
      expect(play).not.toHaveBeenCalled();
      expect(video().paused).toBe(true);
      expect(screen.getByTitle("再生 (Space)")).toBeTruthy();
    }
  });
});
