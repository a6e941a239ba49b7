import { describe, expect, it } from "vitest";
import { ACTUAL_FRAME, FIT_FRAME, canPan, toggleFrame, zoomIn, zoomOut, zoomPercent, type ViewFrame } from "./zoom";
import { formatPlaybackTime, nextRate } from "./playback";
import { waveformBars, WAVE_BARS } from "./waveform";
import { keyAction, neighbours, wheelStep } from "./navigation";
import { limitText } from "./textLimit";
import { formatWorkflow } from "./metadataFormat";

const repeat = (frame: ViewFrame, step: (f: ViewFrame) => ViewFrame, times: number) => {
  const seen: number[] = [];
  for (let i = 0; i < times; i++) seen.push((frame = step(frame)).zoom);
  return seen;
};

describe("zoom steps", () => {
  it("zooms out from 1 to the floor and stays there", () => {
    expect(repeat(FIT_FRAME, zoomOut, 5)).toEqual([0.75, 0.5, 0.25, 0.2, 0.2]);
    expect(zoomPercent(0.2)).toBe("20%");
  });

  it("zooms in from the floor in exact hundredths up to the ceiling", () => {
    const steps = repeat({ ...FIT_FRAME, zoom: 0.2 }, zoomIn, 21);
    expect(steps.slice(0, 5)).toEqual([0.45, 0.7, 0.95, 1.2, 1.45]);
    expect(steps.slice(-4)).toEqual([4.7, 4.95, 5, 5]);
    expect(repeat(FIT_FRAME, zoomIn, 17).slice(-2)).toEqual([5, 5]);
    expect(repeat(FIT_FRAME, zoomIn, 16).at(-1)).toBe(5);
  });

  it("a step from 1:1 scales the fitted size and keeps the pan", () => {
    const panned = { ...ACTUAL_FRAME, panX: 30, panY: -4 };
    expect(zoomIn(panned)).toEqual({ mode: "custom", zoom: 1.25, panX: 30, panY: -4 });
  });

  it.each<[ViewFrame, ViewFrame["mode"]]>([
    [FIT_FRAME, "actual"],
    [ACTUAL_FRAME, "fit"],
    [{ mode: "custom", zoom: 2, panX: 5, panY: 5 }, "fit"],
  ])("double click from %o goes to %s with zoom 1 and no pan", (frame, mode) => {
    expect(toggleFrame(frame)).toEqual({ mode, zoom: 1, panX: 0, panY: 0 });
  });

  it("pans everywhere but the untouched fit", () => {
    expect(canPan(FIT_FRAME)).toBe(false);
    expect(canPan(ACTUAL_FRAME)).toBe(true);
    expect(canPan(zoomOut(FIT_FRAME))).toBe(true);
  });
});

describe("playback", () => {
  it("walks the rate ring and falls back to 1", () => {
    const seen = [1];
    for (let i = 0; i < 5; i++) seen.push(nextRate(seen[seen.length - 1]));
    expect(seen).toEqual([1, 1.25, 1.5, 2, 0.5, 1]);
    expect(nextRate(3)).toBe(1);
  });

  it.each([
    [NaN, "00:00"],
    [-1, "00:00"],
    [Infinity, "00:00"],
    [0, "00:00"],
    [59.9, "00:59"],
    [61, "01:01"],
    [3600, "01:00:00"],
    [3725, "01:02:05"],
    [36000, "10:00:00"],
  ])("formats %s as %s", (t, text) => {
    expect(formatPlaybackTime(t)).toBe(text);
  });
});

describe("waveform bars", () => {
  it("derives heights from the file size", () => {
    const bars = waveformBars(1000);
    expect(bars).toHaveLength(WAVE_BARS);
    expect(bars[0]).toEqual({ x: 2, y: 25, width: 2.25, height: 10 });
    expect(bars[1].height).toBeCloseTo(20.06, 2);
    expect(bars[2].height).toBeCloseTo(32.37, 2);
    expect(bars[63].x).toBeCloseTo(63 * 6.25 + 2);
    for (const bar of bars) {
      expect(bar.y).toBeCloseTo((60 - bar.height) / 2);
      expect(bar.height).toBeGreaterThanOrEqual(10);
      expect(bar.height).toBeLessThanOrEqual(50);
    }
  });

  it("differs between sizes that differ below a hundred", () => {
    expect(waveformBars(1001)[0].height).not.toBe(waveformBars(1000)[0].height);
    expect(waveformBars(1100)).toEqual(waveformBars(1000));
  });
});

describe("keys", () => {
  const press = (key: string, code = "") => ({ key, code });
  it.each([
    ["Escape", "image", false, "close"],
    ["Escape", "text", true, "endTextFocus"],
    ["ArrowLeft", "text", true, "previous"],
    ["ArrowRight", "audio", false, "next"],
    ["Delete", "image", false, "delete"],
    ["i", "image", false, "toggleInfo"],
    ["I", "video", false, "toggleInfo"],
    ["j", "video", false, "seekBack"],
    ["L", "video", false, "seekForward"],
    ["M", "video", false, "toggleMute"],
    ["j", "image", false, null],
    ["m", "audio", false, null],
    ["ArrowUp", "image", false, null],
    ["Backspace", "image", false, null],
  ] as const)("%s on %s (text focus %s) is %s", (key, kind, focused, action) => {
    expect(keyAction(press(key), kind, focused)).toBe(action);
  });

  it("binds the space by its physical key, for videos only", () => {
    expect(keyAction(press(" ", "Space"), "video", false)).toBe("togglePlay");
    // A layout whose space key types an ideographic space still plays.
    expect(keyAction(press("\u3000", "Space"), "video", false)).toBe("togglePlay");
    expect(keyAction(press(" ", "Space"), "image", false)).toBeNull();
  });
});

describe("wheel steps", () => {
  it.each([
    [16, 1000, 0, 1],
    [-16, 1000, 0, -1],
    [15, 1000, 0, 0],
    [-15, 1000, 0, 0],
    [100, 1150, 1000, 0],
    [100, 1199, 1000, 0],
    [100, 1200, 1000, 1],
  ])("delta %d at %d after a step at %d gives %d", (delta, now, last, step) => {
    expect(wheelStep(delta, now, last)).toBe(step);
  });
});

describe("neighbours", () => {
  const list = [{ id: "a" }, { id: "b" }, { id: "c" }];
  it.each([
    ["a", 0, null, "b"],
    ["b", 1, "a", "c"],
    ["c", 2, "b", null],
    ["zz", -1, null, null],
  ])("around %s", (id, index, prev, next) => {
    const n = neighbours(list, id);
    expect([n.index, n.previous?.id ?? null, n.next?.id ?? null]).toEqual([index, prev, next]);
  });
});

describe("limitText", () => {
  it("keeps short texts whole", () => {
    expect(limitText("abc", 10)).toEqual({ text: "abc", truncated: false });
    expect(limitText("abcd", 4)).toEqual({ text: "abcd", truncated: false });
  });

  it.each([
    // [text, limit, kept]: multi-byte characters are never split.
    ["abcdef", 4, "abcd"],
    ["ééé", 5, "éé"],
    ["日本語テキスト", 7, "日本"],
    ["a😀b", 4, "a"],
    ["a😀b", 5, "a😀"],
  ])("cuts %s at %d bytes to %s", (text, limit, kept) => {
    expect(limitText(text, limit)).toEqual({ text: kept, truncated: true });
  });

  it("cuts a large text at one MiB", () => {
    const big = "x".repeat(3 * 1024 * 1024);
    const shown = limitText(big);
    expect(shown.truncated).toBe(true);
    expect(shown.text.length).toBe(1024 * 1024);
  });
});

describe("formatWorkflow", () => {
  it("indents valid JSON by two spaces and leaves broken text as it is", () => {
    expect(formatWorkflow('{"a":[1,{"b":2}]}')).toBe('{\n  "a": [\n    1,\n    {\n      "b": 2\n    }\n  ]\n}');
    expect(formatWorkflow('{"a":1,')).toBe('{"a":1,');
  });
});
