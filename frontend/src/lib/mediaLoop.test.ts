import { describe, expect, it } from "vitest";
import { createScriptLoop } from "./mediaLoop";

// What the element does, in the order it fires: "play", a user's "pause",
// "pause" on reaching the end, "emptied" for a new source, then "ended".
type Step = "play" | "pause" | "pause-at-end" | "emptied";

function endsAfter(steps: Step[], looping = true) {
  const loop = createScriptLoop();
  const video = { ended: false, currentTime: 3.9, starts: 0, play: () => ((video.starts += 1), Promise.resolve()) };
  for (const step of steps) {
    if (step === "play") loop.onPlay();
    else if (step === "emptied") loop.onEmptied();
    else loop.onPause({ ended: step === "pause-at-end" });
  }
  video.ended = true;
  loop.onEnded(video, looping);
  return { restarted: video.starts === 1, time: video.currentTime, loop, video };
}

describe("the script loop", () => {
  it.each<[string, Step[], boolean]>([
    ["a playing video that reached its end", ["play", "pause-at-end"], true],
    ["a video paused by the user and sought to its end", ["play", "pause"], false],
    ["a video that never played", [], false],
    ["a video started again after a pause", ["play", "pause", "play", "pause-at-end"], true],
    ["a new source that has not started", ["play", "emptied"], false],
  ])("%s: restarted %s", (_name, steps, restarted) => {
    const r = endsAfter(steps);
    expect(r.restarted).toBe(restarted);
    if (restarted) expect(r.time).toBe(0);
  });

  it("does not restart with looping off, nor later once looping is back on while it stays at the end", () => {
    const { loop, video } = endsAfter(["play", "pause-at-end"], false);
    expect(video.starts).toBe(0);
    loop.onEnded(video, true);
    expect(video.starts).toBe(0);
  });
});
