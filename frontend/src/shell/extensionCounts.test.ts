import { describe, expect, it, vi } from "vitest";
import { createSharedExtensionCounts, type ExtensionPairs } from "./extensionCounts";

function backend(answer: (folder: string | null) => ExtensionPairs = () => [["png", 3]], settleMs = 0) {
  const asked: (string | null)[] = [];
  const fetch = vi.fn(async (folder: string | null) => {
    asked.push(folder);
    return answer(folder);
  });
  return { asked, source: createSharedExtensionCounts(fetch, settleMs) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("shared extension counts", () => {
  it("holds every request until opened, then asks once for all whole-catalogue callers", async () => {
    const { asked, source } = backend((f) => [[f ?? "all", 1]]);
    const a = source.counts(null);
    const b = source.counts(null);
    const folder = source.counts("/lib");
    source.invalidate(); // nothing was sent yet: the held request is still fresh
    await settle();
    expect(asked).toEqual([]);
    source.open();
    expect(await Promise.all([a, b, folder])).toEqual([[["all", 1]], [["all", 1]], [["/lib", 1]]]);
    expect(asked).toEqual([null, "/lib"]);
    expect(await source.counts(null)).toEqual([["all", 1]]);
    expect(await source.counts("/lib")).toEqual([["/lib", 1]]);
    expect(asked).toEqual([null, "/lib", "/lib"]);
  });

  it("asks again after the catalogue may have changed, and after an empty (failed) answer", async () => {
    let answer: ExtensionPairs = [];
    const { asked, source } = backend(() => answer);
    source.open();
    expect(await source.counts(null)).toEqual([]);
    answer = [["png", 2]];
    expect(await source.counts(null)).toEqual([["png", 2]]);
    await source.counts(null);
    expect(asked).toEqual([null, null]);
    source.invalidate();
    answer = [["jpg", 1]];
    expect(await source.counts(null)).toEqual([["jpg", 1]]);
    expect(asked).toEqual([null, null, null]);
  });

  it("counts the whole catalogue once after a burst of changes has settled, and at once when nothing changed", async () => {
    vi.useFakeTimers();
    try {
      let n = 0;
      const { asked, source } = backend(() => [["png", ++n]], 1000);
      source.open();
      expect(await source.counts(null)).toEqual([["png", 1]]);
      // A burst: each merge changes the catalogue and the gallery asks again.
      const during: Promise<ExtensionPairs>[] = [];
      for (let i = 0; i < 16; i++) {
        source.invalidate();
        during.push(source.counts(null));
        await vi.advanceTimersByTimeAsync(100);
      }
      expect(asked).toEqual([null]);
      await vi.advanceTimersByTimeAsync(999);
      expect(asked).toEqual([null, null]);
      expect(await Promise.all(during)).toEqual(Array(16).fill([["png", 2]]));
      // Still since then: the answer stands, and a folder's counts never wait.
      expect(await source.counts(null)).toEqual([["png", 2]]);
      expect(await source.counts("/lib")).toEqual([["png", 3]]);
      expect(asked).toEqual([null, null, "/lib"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
