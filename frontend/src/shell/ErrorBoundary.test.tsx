import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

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
});
