import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useFailureNotice } from "./useFailureNotice";

describe("useFailureNotice", () => {
  it("the same text told again is a new failure, so its notice starts its time again", () => {
    const { result } = renderHook(() => useFailureNotice());
    act(() => result.current.report("database is locked"));
    const first = result.current.failure;
    act(() => result.current.report("database is locked"));
    expect(result.current.failure).toMatchObject({ error: "database is locked" });
    expect(result.current.failure).not.toEqual(first);
    act(() => result.current.dismiss());
    expect(result.current.failure).toBeNull();
  });
});
