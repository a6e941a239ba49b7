import { render } from "@testing-library/react";
import { useEffect } from "react";
import { describe, expect, it } from "vitest";
import { useLatest } from "./useLatest";

describe("useLatest", () => {
  it("holds the committed value: a render sees the previous one, effects and handlers the new one", () => {
    const seen: string[] = [];
    let handler = () => "";
    function Probe({ value }: { value: string }) {
      const latest = useLatest(value);
      seen.push(`render ${value} sees ${latest.current}`);
      useEffect(() => {
        seen.push(`effect sees ${latest.current}`);
      });
      // Installed once, as a window listener would be.
      useEffect(() => {
        handler = () => latest.current;
      }, [latest]);
      return null;
    }
    const view = render(<Probe value="a" />);
    view.rerender(<Probe value="b" />);
    expect(seen).toEqual(["render a sees a", "effect sees a", "render b sees a", "effect sees b"]);
    expect(handler()).toBe("b");
  });
});
