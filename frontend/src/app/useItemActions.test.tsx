import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import { NO_TEMP } from "./tempFolders";
import { useItemActions, type ItemDeps } from "./useItemActions";

const listed = makeItem({ path: "/lib/a.png" });
const other = makeItem({ path: "/lib/b.png" });
const preview = makeItem({ path: "/tmp/dl/t.png", is_temp: true });

function setup(selected: string[] = []) {
  const fake = installFakeTransport().answer("toggle_favorite", null);
  const deps = {
    library: { latest: { current: { items: [listed, other, preview], temp: NO_TEMP } }, markFavorite: vi.fn(), dropItems: vi.fn() },
    viewer: { markFavorite: vi.fn(), close: vi.fn() },
    selection: { latest: { current: new Set(selected) }, clear: vi.fn(), drop: vi.fn() },
    report: vi.fn(),
  } satisfies ItemDeps;
  const { result } = renderHook(() => useItemActions(deps));
  return { fake, deps, actions: () => result.current };
}

describe("useItemActions", () => {
  it("a temporary item cannot be a favourite: nothing is sent for it, alone or in the selection", async () => {
    const { fake, deps, actions } = setup([preview.id, "id:/gone.png", listed.id]);
    await act(() => actions().toggleFavorite(preview.id, true));
    expect(fake.callsTo("toggle_favorite")).toEqual([]);
    await act(() => actions().batchFavorite(true));
    expect(fake.argsOf("toggle_favorite")).toEqual([{ id: listed.id, isFavorite: true }]);
    expect(deps.library.markFavorite).toHaveBeenCalledWith(new Set([listed.id]), true);
  });
});
