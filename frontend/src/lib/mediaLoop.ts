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

type LoopingVideo = Pick<HTMLMediaElement, "ended" | "currentTime" | "play">;

/**
 * The script loop of one video element: it restarts only a video that was
 * playing when it reached its end. A paused video sought to its end (a key,
 * the seek bar) also fires "ended", and must stay paused there.
 *
 * The element pauses itself on reaching the end and fires "pause" before
 * "ended"; that pause is no user's, so it does not count as stopping.
 */
export function createScriptLoop() {
  let playing = false;
  return {
    onPlay(): void {
      playing = true;
    },
    onPause(video: Pick<HTMLMediaElement, "ended">): void {
      if (!video.ended) playing = false;
    },
    /** A new source: nothing plays until it starts. */
    onEmptied(): void {
      playing = false;
    },
    onEnded(video: LoopingVideo, looping: boolean): void {
      if (looping && playing) playFromStart(video as HTMLMediaElement);
      else playing = false;
    },
  };
}
