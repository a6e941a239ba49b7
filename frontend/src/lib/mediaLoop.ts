// The web view's media player does not honour the `loop` attribute for every
// container (a WebM stalls at its end), so looping videos keep `loop` off and
// are started again from the top in script when they end.

/** Puts an ended video back at its start and plays it; a refused seek or start is ignored. */
export function playFromStart(video: HTMLMediaElement): void {
  try {
    video.currentTime = 0;
    void Promise.resolve(video.play()).catch(() => {});
  } catch {
    // Nothing to restart.
  }
}
