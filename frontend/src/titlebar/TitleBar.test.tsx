import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { TitleBar, type TitleBarProps } from "./TitleBar";

function props(over: Partial<TitleBarProps> = {}): TitleBarProps {
  return {
    isSidebarOpen: true,
    onToggleSidebar: vi.fn(),
    searchQuery: "",
    onSearchChange: vi.fn(),
    onOpenSettings: vi.fn(),
    scanProgress: null,
    ...over,
  };
}

const windowCalls = (t: ReturnType<typeof installFakeTransport>) =>
  t.calls.map((c) => c.key).filter((k) => k.startsWith("plugin:window|") && k !== "plugin:window|is_maximized");

function inShell(maximized = false) {
  let isMax = maximized;
  const t = installFakeTransport({ inShell: true })
    .answer("plugin:window|is_maximized", () => isMax)
    .answer("plugin:window|start_dragging", null)
    .answer("plugin:window|toggle_maximize", null)
    .answer("plugin:window|minimize", null)
    .answer("plugin:window|close", null);
  return { t, setMaximized: (v: boolean) => (isMax = v) };
}

describe("TitleBar presses", () => {
  it.each([
    { where: "the free bar", target: () => screen.getByTestId("titlebar"), detail: 1, call: "start_dragging" },
    { where: "the logo", target: () => screen.getByTestId("titlebar-logo"), detail: 2, call: "toggle_maximize" },
    { where: "the product name", target: () => screen.getByText("Tessary"), detail: 3, call: "start_dragging" },
    { where: "the search box", target: () => screen.getByRole("textbox"), detail: 2, call: null },
    { where: "a button's icon", target: () => screen.getByTitle("設定 (キャッシュクリア・再スキャン)").firstElementChild!, detail: 2, call: null },
    // The marked group itself belongs to the drag-region handler: one drag, not two.
    { where: "the drag region", target: () => document.querySelector("[data-tessary-drag-region]")!, detail: 1, call: null },
  ])("a press with count $detail on $where", async ({ target, detail, call }) => {
    const { t } = inShell();
    render(<TitleBar {...props()} />);
    await act(async () => {});
    fireEvent.mouseDown(target(), { button: 0, detail });
    fireEvent.mouseDown(target(), { button: 2, detail: 1 });
    expect(windowCalls(t)).toEqual(call ? [`plugin:window|${call}`] : []);
  });

  it("does nothing with the window outside the shell", async () => {
    const t = installFakeTransport();
    render(<TitleBar {...props()} />);
    fireEvent.mouseDown(screen.getByTestId("titlebar"), { button: 0, detail: 1 });
    fireEvent.click(screen.getByTitle("閉じる"));
    fireEvent.click(screen.getByTitle("最大化"));
    await act(async () => {});
    expect(t.calls).toEqual([]);
  });
});

describe("TitleBar window buttons", () => {
  it("follows the maximised state through resizes and sends the window operations", async () => {
    const { t, setMaximized } = inShell(true);
    const { unmount } = render(<TitleBar {...props()} />);
    await act(async () => {});
    expect(screen.getByTitle("元に戻す")).toBeTruthy();
    setMaximized(false);
    await act(async () => t.emit("window-resized", { width: 900, height: 700 }));
    expect(screen.getByTitle("最大化")).toBeTruthy();

    fireEvent.click(screen.getByTitle("最小化"));
    fireEvent.click(screen.getByTitle("最大化"));
    fireEvent.click(screen.getByTitle("閉じる"));
    expect(windowCalls(t)).toEqual(["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close"]);
    unmount();
    expect(t.listenerCount("window-resized")).toBe(0);
  });
});

describe("TitleBar contents", () => {
  it("passes every edit on, clears the text, toggles the sidebar and shows the scan pill", () => {
    installFakeTransport();
    const p = props({ searchQuery: "cat", scanProgress: { current: 120, total: 500, current_file: "/m/a.png" } });
    render(<TitleBar {...p} />);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "cats" } });
    expect(p.onSearchChange).toHaveBeenLastCalledWith("cats");
    fireEvent.click(screen.getByLabelText("検索をクリア"));
    expect(p.onSearchChange).toHaveBeenLastCalledWith("");
    expect(screen.getByTestId("scan-progress").textContent).toBe("120 / 500");
    fireEvent.click(screen.getByTitle("メニューを閉じる"));
    expect(p.onToggleSidebar).toHaveBeenCalledTimes(1);
  });

  it("has no clear button and no pill while empty", () => {
    installFakeTransport();
    render(<TitleBar {...props({ isSidebarOpen: false })} />);
    expect(screen.queryByLabelText("検索をクリア")).toBeNull();
    expect(screen.queryByTestId("scan-progress")).toBeNull();
    expect(screen.getByTitle("メニューを開く")).toBeTruthy();
  });
});
