import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { makeItem } from "../test/makeItem";
import type { MediaItem } from "../types";
import { useViewer } from "./useViewer";

const [a, b, c] = ["a", "b", "c"].map((n) => makeItem({ path: `/lib/${n}.png` }));

describe("useViewer", () => {
  it("moves through the list it was opened with; a favourite set in it shows on the item, there and back", () => {
    const { result, rerender } = renderHook(({ items }) => useViewer(items), { initialProps: { items: [a, b, c] } });
    act(() => result.current.open(b, [a, b]));
    expect(result.current.item).toBe(b);
    expect(result.current.items).toEqual([a, b]);

    act(() => result.current.markFavorite(b.id, true));
    expect(result.current.item?.is_favorite).toBe(true);
    act(() => result.current.navigate(a));
    act(() => result.current.navigate(result.current.items[1]));
    expect(result.current.item).toMatchObject({ id: b.id, is_favorite: true });

    // The shown list changing leaves the viewer's own list as it was.
    rerender({ items: [c] });
    expect(result.current.items.map((i) => i.id)).toEqual([a.id, b.id]);
    act(() => result.current.close());
    expect(result.current.item).toBeNull();
  });

  it("opened without a list it moves through the shown list and shows its latest copy of the item", () => {
    const { result, rerender } = renderHook(({ items }: { items: MediaItem[] }) => useViewer(items), { initialProps: { items: [a, b] } });
    act(() => result.current.open(a));
    const changed = { ...a, is_favorite: true };
    rerender({ items: [changed, b] });
    expect(result.current.item).toBe(changed);
    expect(result.current.items).toEqual([changed, b]);
    // The panel's state is kept across openings.
    act(() => result.current.toggleInfo());
    act(() => result.current.close());
    act(() => result.current.open(b));
    expect(result.current.isInfoOpen).toBe(false);
  });
});
