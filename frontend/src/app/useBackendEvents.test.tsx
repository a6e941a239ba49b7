import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EMPTY_FILTER } from "../lib/items";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { MediaItem } from "../types";
import { NO_TEMP } from "./tempFolders";
import { RELOAD_AFTER_SCAN_MS, SYNC_MERGE_MS, useBackendEvents, type EventTargets } from "./useBackendEvents";

afterEach(() => vi.useRealTimers());

function setup(items: MediaItem[] = [], viewing: MediaItem | null = null) {
  const fake = installFakeTransport();
  const targets = {
    filters: { latest: { current: EMPTY_FILTER } },
    library: { latest: { current: { items, temp: NO_TEMP } }, loadItems: vi.fn(async () => {}), mergeBatch: vi.fn() },
    viewer: { latest: { current: viewing }, close: vi.fn() },
    selection: { drop: vi.fn() },
  } satisfies EventTargets;
  const view = renderHook(() => useBackendEvents(targets));
  return { fake, targets, ...view };
}

const listening = (fake: ReturnType<typeof installFakeTransport>) =>
  waitFor(() => expect(fake.listenerCount("scan-progress") + fake.listenerCount("media-items-batch-sync")).toBe(2));

describe("useBackendEvents", () => {
  it("every finished scan report reloads 800 ms later; leaving cancels what is pending", async () => {
    const { fake, targets, result, unmount } = setup();
    await listening(fake);
    vi.useFakeTimers();
    act(() => fake.emit("scan-progress", { current: 1, total: 3, current_file: "a.png" }));
    expect(result.current).toEqual({ current: 1, total: 3, current_file: "a.png" });
    act(() => fake.emit("scan-progress", { current: 3, total: 3, current_file: "完了" }));
    act(() => fake.emit("scan-progress", { current: 0, total: 0, current_file: "" }));
    await act(() => vi.advanceTimersByTimeAsync(RELOAD_AFTER_SCAN_MS - 1));
    expect(targets.library.loadItems).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(targets.library.loadItems).toHaveBeenCalledTimes(2);
    expect(result.current).toBeNull();

    act(() => fake.emit("scan-progress", { current: 5, total: 5, current_file: "" }));
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(RELOAD_AFTER_SCAN_MS));
    expect(targets.library.loadItems).toHaveBeenCalledTimes(2);
  });

  it("a burst of payloads is merged once; the viewer closes only for its own file, the selection loses the deleted", async () => {
    const [a, b] = [makeItem({ path: "/lib/a.png" }), makeItem({ path: "/lib/b.png" })];
    const { fake, targets } = setup([a, b], b);
    await listening(fake);
    vi.useFakeTimers();
    act(() => {
      fake.emit("media-items-batch-sync", { created: [], deleted: ["/lib/a.png"] });
      fake.emit("media-items-batch-sync", { created: [makeItem({ path: "/lib/n.png" })], deleted: [] });
    });
    await act(() => vi.advanceTimersByTimeAsync(SYNC_MERGE_MS));
    expect(targets.library.mergeBatch).toHaveBeenCalledTimes(1);
    const [batch, filter] = targets.library.mergeBatch.mock.calls[0];
    expect([...batch.deleted]).toEqual(["/lib/a.png"]);
    expect(batch.created.map((i: MediaItem) => i.path)).toEqual(["/lib/n.png"]);
    expect(filter).toBe(EMPTY_FILTER);
    expect(targets.selection.drop).toHaveBeenCalledWith([a.id]);
    expect(targets.viewer.close).not.toHaveBeenCalled();

    act(() => fake.emit("media-items-batch-sync", { created: [], deleted: ["/lib/b.png"] }));
    await act(() => vi.advanceTimersByTimeAsync(SYNC_MERGE_MS));
    expect(targets.viewer.close).toHaveBeenCalledTimes(1);
  });
});
