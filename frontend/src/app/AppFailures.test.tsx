// Writes the back end refuses: what the page shows stays as it was, and one
// notice tells the user the back end's error.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport, type FakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { MediaItem, SearchFilter } from "../types";
import { App } from "./App";
import { FAILURE_NOTICE_MS } from "./FailureNotice";

const STORED = { is_sidebar_open: true, layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc" };
const LOCKED = "database is locked";

const catalogue = (n: number): MediaItem[] =>
  Array.from({ length: n }, (_, i) => makeItem({ path: `/home/u/Art/p${i}.png`, created_at: 1_700_000_000 - i }));

function start(items: MediaItem[] = catalogue(3)): FakeTransport {
  const fake = installFakeTransport();
  fake
    .answer("get_app_settings", STORED)
    .answer("get_items", ({ filter }) => items.slice(0, (filter as SearchFilter).limit))
    .answer("get_watched_folders", ["/home/u/Art"])
    .answer("get_extension_counts", [])
    .answer("save_app_settings", null);
  render(<App />);
  return fake;
}

const refuse = (fake: FakeTransport, key: string, error = LOCKED) =>
  fake.answer(key, () => {
    throw new Error(error);
  });
const notice = () => screen.queryByTestId("failure-notice")?.textContent ?? null;
const tiles = () => screen.queryAllByTestId("media-tile");
const title = () => document.querySelector(".gallery-header__title")!.textContent;
const SLOW = { timeout: 5000 };

async function shownTiles(n: number) {
  await waitFor(() => expect(tiles()).toHaveLength(n), SLOW);
}

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => vi.useRealTimers());

describe("a refused favourite", () => {
  it("from the tile menu leaves the heart off and says why", async () => {
    const fake = start();
    await shownTiles(3);
    refuse(fake, "toggle_favorite");
    fireEvent.contextMenu(tiles()[0], { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText("お気に入りに追加"));
    await waitFor(() => expect(notice()).toBe(`エラーが発生しました: ${LOCKED}`));
    expect(fake.argsOf("toggle_favorite")).toEqual([{ id: "id:/home/u/Art/p0.png", isFavorite: true }]);
    expect(tiles()[0].querySelector('[data-badge="favorite"]')).toBeNull();
  });

  it("from the viewer leaves the heart off; a stored one then flips it", async () => {
    const fake = start();
    await shownTiles(3);
    fireEvent.click(tiles()[0]);
    const heart = await screen.findByTitle("お気に入り");
    refuse(fake, "toggle_favorite");
    fireEvent.click(heart);
    await waitFor(() => expect(notice()).toContain(LOCKED));
    expect(screen.getByTitle("お気に入り").getAttribute("aria-pressed")).toBe("false");

    fake.answer("toggle_favorite", null);
    fireEvent.click(screen.getByTitle("お気に入り"));
    await waitFor(() => expect(screen.getByTitle("お気に入り").getAttribute("aria-pressed")).toBe("true"));
  });

  it("in a batch stops at the first refusal, marks only what was stored and tells once", async () => {
    const fake = start();
    await shownTiles(3);
    for (const t of tiles()) fireEvent.click(within(t).getByLabelText("選択"));
    let calls = 0;
    fake.answer("toggle_favorite", () => {
      if (++calls === 2) throw new Error(LOCKED);
      return null;
    });
    fireEvent.click(screen.getByTitle("お気に入りに追加"));
    await waitFor(() => expect(notice()).toContain(LOCKED));
    expect(fake.callsTo("toggle_favorite")).toHaveLength(2);
    expect(tiles().map((t) => t.querySelector('[data-badge="favorite"]') !== null)).toEqual([true, false, false]);
    expect(screen.getAllByTestId("failure-notice")).toHaveLength(1);
  });
});

describe("a refused move to the trash", () => {
  it("from the viewer keeps the viewer and the tile", async () => {
    const fake = start();
    await shownTiles(3);
    fireEvent.click(tiles()[1]);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeNull(), SLOW);
    refuse(fake, "delete_to_trash", "Failed to move to trash: Permission denied");
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(notice()).toBe("エラーが発生しました: Failed to move to trash: Permission denied"));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    expect(tiles()).toHaveLength(3);
  });

  it("from the tile menu says why", async () => {
    const fake = start();
    await shownTiles(3);
    refuse(fake, "delete_to_trash", "File not found");
    fireEvent.contextMenu(tiles()[2], { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText("削除"));
    await waitFor(() => expect(notice()).toBe("エラーが発生しました: File not found"));
  });

  it("in a batch drops the files that moved and keeps the rest listed and selected", async () => {
    const fake = start();
    await shownTiles(3);
    fireEvent.click(within(tiles()[0]).getByLabelText("選択"));
    fireEvent.click(tiles()[1]);
    fake.answer("plugin:dialog|message", true).answer("delete_to_trash", ({ path }) => {
      if (path === "/home/u/Art/p0.png") throw new Error("File not found");
      return null;
    });
    fireEvent.click(screen.getByTitle("ゴミ箱へ移動"));
    await waitFor(() => expect(notice()).toBe("エラーが発生しました: File not found"));
    expect(fake.callsTo("delete_to_trash")).toHaveLength(2);
    expect(tiles().map((t) => t.getAttribute("data-item-id"))).toEqual(["id:/home/u/Art/p0.png", "id:/home/u/Art/p2.png"]);
    expect(screen.getByText("1 選択中")).toBeTruthy();
  });
});

describe("refused folder actions", () => {
  it("a folder whose scan fails is not selected, and the user is told", async () => {
    const fake = start();
    await shownTiles(3);
    fake.answer("plugin:dialog|open", "/home/u/New");
    refuse(fake, "scan_folder", "database or disk is full");
    fireEvent.click(screen.getByTitle("監視フォルダを追加"));
    await waitFor(() => expect(notice()).toBe("エラーが発生しました: database or disk is full"));
    expect(title()).toBe("ギャラリー (すべて)");
    expect(fake.argsOf("save_app_settings").every((a) => (a.settings as { selected_folder?: string }).selected_folder == null)).toBe(true);
  });

  it("a removal the back end refused keeps the selection", async () => {
    const fake = installFakeTransport();
    fake
      .answer("get_app_settings", { ...STORED, selected_folder: "/home/u/Art/2024" })
      .answer("get_items", [])
      .answer("get_watched_folders", ["/home/u/Art"])
      .answer("save_app_settings", null)
      .answer("plugin:dialog|message", true);
    refuse(fake, "remove_watched_folder");
    render(<App />);
    await waitFor(() => expect(title()).toBe("2024"));
    fireEvent.click(screen.getByTitle("監視を解除"));
    await waitFor(() => expect(notice()).toContain(LOCKED));
    expect(title()).toBe("2024");
  });

  it("a temporary folder whose promotion fails stays open as a preview", async () => {
    const fake = start();
    await shownTiles(3);
    fake
      .answer("plugin:dialog|open", "/tmp/drop")
      .answer("scan_temp_folder", [makeItem({ path: "/tmp/drop/t.png" })])
      .answer("unwatch_temp_folder", null);
    fireEvent.click(screen.getByTitle("DBを汚さず一時的にフォルダをプレビュー"));
    const promote = await screen.findByTitle("監視フォルダに昇格（DBに本登録）");
    refuse(fake, "scan_folder");
    fireEvent.click(promote);
    await waitFor(() => expect(notice()).toContain(LOCKED));
    expect(fake.callsTo("unwatch_temp_folder")).toEqual([]);
    expect(screen.getAllByTitle("一時プレビュー: /tmp/drop")).toHaveLength(1);
  });
});

describe("the notice", () => {
  it("closes with its button, or by itself; a later failure starts its time again", async () => {
    const fake = start();
    await shownTiles(3);
    refuse(fake, "toggle_favorite");
    // The clock moves only when told, so a loaded machine cannot age the notice.
    vi.useFakeTimers();
    const failFavourite = async () => {
      fireEvent.contextMenu(tiles()[0], { clientX: 10, clientY: 10 });
      fireEvent.click(screen.getByText("お気に入りに追加"));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(notice()).not.toBeNull();
    };
    await failFavourite();
    fireEvent.click(within(screen.getByTestId("failure-notice")).getByLabelText("閉じる"));
    expect(notice()).toBeNull();

    await failFavourite();
    await act(() => vi.advanceTimersByTimeAsync(FAILURE_NOTICE_MS - 2000));
    await failFavourite();
    await act(() => vi.advanceTimersByTimeAsync(FAILURE_NOTICE_MS - 1000));
    expect(notice()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(notice()).toBeNull();
  });
});
