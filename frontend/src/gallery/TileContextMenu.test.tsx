import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem, makeMetadata } from "../test/makeItem";
import type { MediaItem } from "../types";
import { TileContextMenu, type TileContextMenuProps } from "./TileContextMenu";

function rect(left: number, top: number, width: number, height: number): DOMRect {
  return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) } as DOMRect;
}

function open(item: MediaItem, x = 100, y = 100, tileRect = rect(80, 80, 100, 100)) {
  const tileElement = document.createElement("div");
  tileElement.getBoundingClientRect = () => tileRect;
  const props: TileContextMenuProps = {
    menu: { x, y, item, tileElement },
    onClose: vi.fn(),
    onOpenDefault: vi.fn(),
    onFavorite: vi.fn(),
    onCopyFile: vi.fn(),
    onCopyPath: vi.fn(),
    onOpenInExplorer: vi.fn(),
    onDelete: vi.fn(),
  };
  render(<TileContextMenu {...props} />);
  return props;
}

describe("TileContextMenu", () => {
  it("keeps itself inside the window near the bottom-right corner", () => {
    open(makeItem(), window.innerWidth - 50, window.innerHeight - 100);
    const panel = screen.getByRole("menu");
    expect(panel.style.left).toBe(`${window.innerWidth - 200}px`);
    expect(panel.style.top).toBe(`${window.innerHeight - 320}px`);
  });

  it("closes once the pointer, having been near the tile, is more than 15 px from tile and panel", () => {
    const props = open(makeItem());
    screen.getByRole("menu").getBoundingClientRect = () => rect(100, 100, 185, 300);
    const move = (x: number, y: number) => fireEvent.mouseMove(window, { clientX: x, clientY: y });
    // Not armed yet: far moves do nothing.
    move(900, 900);
    expect(props.onClose).not.toHaveBeenCalled();
    move(120, 120);
    move(65, 120); // 15 px left of the tile: still inside its zone.
    expect(props.onClose).not.toHaveBeenCalled();
    move(64, 120);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("a temporary item has seven entries and no favourite entry", () => {
    open(makeItem({ is_temp: true }));
    expect(screen.getAllByRole("menuitem").map((e) => e.textContent)).toEqual([
      "開く", "コピー", "パスのコピー", "プロンプトのコピー", "ワークフローのコピー", "エクスプローラーの表示", "削除",
    ]);
  });

  it("entries act on the item and close; a disabled one does nothing", () => {
    const item = makeItem({ is_favorite: true });
    const props = open(item);
    const prompt = screen.getByText("プロンプトのコピー").closest("button")!;
    expect(prompt.getAttribute("title")).toBe("AIメタデータがありません");
    fireEvent.click(prompt);
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("お気に入りを解除"));
    expect(props.onFavorite).toHaveBeenCalledWith(item);
    fireEvent.click(screen.getByText("削除"));
    expect(props.onDelete).toHaveBeenCalledWith(item);
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["own metadata", makeMetadata({ positive_prompt: "own prompt" }), null, "own prompt"],
    ["fetched prompt", null, makeMetadata({ positive_prompt: "fetched" }), "fetched"],
    ["parameters text when the prompt is empty", null, makeMetadata({ positive_prompt: "", raw_parameters_text: "raw" }), "raw"],
    ["nothing", null, null, null],
  ])("copy prompt: %s", async (_n, own, fetched, copied) => {
    const fake = installFakeTransport();
    fake.answer("get_item_metadata", fetched);
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const props = open(makeItem({ has_metadata: true, metadata: own }));
    await act(async () => fireEvent.click(screen.getByText("プロンプトのコピー")));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(writeText.mock.calls).toEqual(copied ? [[copied]] : []);
    expect(fake.callsTo("get_item_metadata")).toHaveLength(own ? 0 : 1);
  });
});
