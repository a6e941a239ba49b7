import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { MediaItem } from "../types";
import { MAX_RETRIES, RECHECK_MS, useMediaLoad, VIDEO_LOAD } from "./useMediaLoad";

beforeEach(() => {
  installFakeTransport({ inShell: true });
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const clip = makeItem({ path: "/v/clip.webm", media_type: "video", extension: "webm", modified_at: 5 });
const query = (url: string) => url.slice(url.indexOf("?"));

function videoAt(readyState: number): HTMLVideoElement {
  const v = document.createElement("video");
  Object.defineProperty(v, "readyState", { value: readyState, configurable: true });
  return v;
}

function load(item: MediaItem) {
  return renderHook(({ item }) => useMediaLoad(VIDEO_LOAD, item), { initialProps: { item } });
}

describe("useMediaLoad", () => {
  it("a failing video is tried again 400 ms a step later under a new address, five times at most", async () => {
    const { result } = load(clip);
    for (let n = 1; n <= MAX_RETRIES; n++) {
      act(() => result.current.onError());
      await act(() => vi.advanceTimersByTimeAsync(400 * n - 1));
      expect(query(result.current.url)).toBe(n === 1 ? "?m=5" : `?m=5&retry=${n - 1}`);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(query(result.current.url)).toBe(`?m=5&retry=${n}`);
    }
    act(() => result.current.onError());
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(query(result.current.url)).toBe("?m=5&retry=5");
  });

  it("a file changed while a retry waits loads its new version from the start; the old retry never lands", async () => {
    const { result, rerender } = load(clip);
    act(() => result.current.onError());
    rerender({ item: { ...clip, modified_at: 9 } });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(query(result.current.url)).toBe("?m=9");
    act(() => result.current.onError());
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(query(result.current.url)).toBe("?m=9&retry=1");
  });

  it("a video with its first frame counts as loaded when attached; one with only its size, 3 s later", async () => {
    const ready = load(clip);
    act(() => void ready.result.current.attach(videoAt(2)));
    expect(ready.result.current.loaded).toBe(true);

    const sized = load(clip);
    act(() => void sized.result.current.attach(videoAt(1)));
    expect(sized.result.current.loaded).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(RECHECK_MS));
    expect(sized.result.current.loaded).toBe(true);
  });

  it("with no rules it loads nothing", () => {
    const { result } = renderHook(() => useMediaLoad(null, clip));
    act(() => result.current.onError());
    expect(result.current.url).toBe("");
    expect(vi.getTimerCount()).toBe(0);
  });
});
