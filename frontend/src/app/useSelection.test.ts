import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useSelection, withoutIds } from "./useSelection";

describe("selection", () => {
  it("dropping ids it does not hold keeps the same set, so nothing draws again", () => {
    const ids = new Set(["a", "b"]);
    expect(withoutIds(ids, ["x", "y"])).toBe(ids);
    expect(withoutIds(ids, ["b", "x"])).toEqual(new Set(["a"]));
    expect(ids).toEqual(new Set(["a", "b"]));
  });

  it("toggles, drops and clears", () => {
    const { result } = renderHook(() => useSelection());
    act(() => {
      result.current.toggle("a");
      result.current.toggle("b");
      result.current.toggle("c");
      result.current.toggle("a");
    });
    expect([...result.current.ids]).toEqual(["b", "c"]);
    act(() => result.current.drop(["c"]));
    expect([...result.current.ids]).toEqual(["b"]);
    act(() => result.current.clear());
    expect(result.current.ids.size).toBe(0);
  });
});
