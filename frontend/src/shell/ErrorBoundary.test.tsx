import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { describeError, ErrorBoundary } from "./ErrorBoundary";

function Boom(): never {
  throw new Error("<img src=x onerror=alert(1)> broke");
}

describe("ErrorBoundary", () => {
  it("replaces the interface with the error screen, showing the error as text", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <p>interface</p>
        <Boom />
      </ErrorBoundary>,
    );
    expect(screen.queryByText("interface")).toBeNull();
    expect(screen.getByText("画面描画エラーが発生しました")).toBeTruthy();
    const trace = screen.getByText(/broke/);
    expect(trace.textContent).toContain("<img src=x onerror=alert(1)> broke");
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByRole("button", { name: "再読み込み" })).toBeTruthy();
  });

  it("shows the message before the stack, as WebKit's stack holds only the frames", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Frames(): never {
      const e = new TypeError("item.tags is undefined");
      e.stack = "qi@tessary://localhost/assets/index-1.js:8:39512\nrender@tessary://localhost/assets/index-1.js:9:12";
      throw e;
    }
    render(
      <ErrorBoundary>
        <Frames />
      </ErrorBoundary>,
    );
    expect(document.querySelector(".error-screen__trace")!.textContent).toBe(
      "TypeError: item.tags is undefined\nqi@tessary://localhost/assets/index-1.js:8:39512\nrender@tessary://localhost/assets/index-1.js:9:12",
    );
  });

  it.each([
    ["a stack that already begins with the message", "Error: gone\n    at f (a.js:1:1)", "Error: gone\n    at f (a.js:1:1)"],
    ["no stack", "", "Error: gone"],
  ])("%s", (_name, stack, shown) => {
    const e = new Error("gone");
    e.stack = stack;
    expect(describeError(e)).toBe(shown);
  });

  it("a thrown value that is no Error is shown as its text", () => {
    expect(describeError("plain text")).toBe("plain text");
  });
});
