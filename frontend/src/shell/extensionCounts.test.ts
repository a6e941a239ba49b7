import { describe, expect, it, vi } from "vitest";
import { createSharedExtensionCounts, type ExtensionPairs } from "./extensionCounts";

function backend(answer: (folder: string | null) => ExtensionPairs = () => [["png", 3]]) {
  const asked: (string | null)[] = [];
  const fetch = vi.fn(async (folder: string | null) => {
    asked.push(folder);
    return answer(folder);
  });
  return { asked, source: createSharedExtensionCounts(fetch) };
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
});
