import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport, type FakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { AppSettings, MediaItem, SearchFilter } from "../types";
import { App } from "./App";
import { SYNC_MERGE_MS } from "./useBackendEvents";

const STORED: AppSettings = {
  is_sidebar_open: true,
  layout_mode: "Tile",
  grid_size: "medium",
  sort_by: "date_desc",
};

function catalogue(count: number, prefix = "/lib"): MediaItem[] {
  return Array.from({ length: count }, (_, i) =>
    makeItem({ path: `${prefix}/img-${String(i).padStart(6, "0")}.png`, created_at: 1_700_000_000 - i }),
  );
}

interface Setup {
  settings?: AppSettings | null;
  items?: MediaItem[];
  inShell?: boolean;
  strict?: boolean;
  hold?: string[];
}

function start({ settings = STORED, items = [], inShell = false, strict = false, hold = [] }: Setup = {}): FakeTransport {
  const fake = installFakeTransport({ inShell });
  fake
    .answer("get_app_settings", settings)
    .answer("get_items", ({ filter }) => items.slice(0, (filter as SearchFilter).limit))
    .answer("get_watched_folders", ["/lib"])
    .answer("get_extension_counts", [["png", items.length]])
    .answer("save_app_settings", null);
  hold.forEach((k) => fake.hold(k));
  render(strict ? <StrictMode><App /></StrictMode> : <App />);
  return fake;
}

const itemQueries = (fake: FakeTransport) => fake.argsOf("get_items").map((a) => a.filter as SearchFilter);
const tiles = () => screen.queryAllByTestId("media-tile");

afterEach(() => vi.useRealTimers());

describe("settings", () => {
  it("sends no save before the settings are read; then saves complete records only", async () => {
    const fake = start({
      settings: { ...STORED, selected_folder: "/lib", selected_extensions: ["png"], only_favorites: true, quick_scan_on_startup: false },
      hold: ["get_app_settings"],
    });
    fireEvent.click(await screen.findByTitle("River レイアウト（行揃え）"));
    await act(async () => {});
    expect(fake.callsTo("save_app_settings")).toEqual([]);

    act(() => fake.pending("get_app_settings")[0].release());
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    const first = fake.argsOf("save_app_settings")[0].settings as Record<string, unknown>;
    expect(first).toEqual({
      is_sidebar_open: true,
      layout_mode: "Tile",
      grid_size: "medium",
      sort_by: "date_desc",
      selected_folder: "/lib",
      selected_media_types: null,
      selected_extensions: ["png"],
      only_favorites: true,
      only_with_metadata: false,
      only_without_metadata: false,
      quick_scan_on_startup: false,
      disable_gpu: false,
    });

    fireEvent.click(screen.getByText("L"));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(2));
    expect(fake.argsOf("save_app_settings")[1].settings).toEqual({ ...first, grid_size: "large" });
  });

  it("an unknown stored grid size draws as medium and is saved back as medium", async () => {
    const fake = start({ settings: { ...STORED, grid_size: "gigantic" }, items: catalogue(3) });
    await waitFor(() => expect(tiles()).toHaveLength(3));
    await waitFor(() => expect(fake.argsOf("save_app_settings")[0]?.settings).toMatchObject({ grid_size: "medium" }));
    expect(screen.getByText("M").getAttribute("aria-pressed")).toBe("true");
  });

  it("with no settings file the page starts from the defaults", async () => {
    const fake = start({ settings: null });
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    expect(fake.argsOf("save_app_settings")[0].settings).toMatchObject({ layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc", quick_scan_on_startup: true, disable_gpu: false });
    expect(await screen.findByTestId("welcome-screen")).toBeTruthy();
  });
});

describe("start-up quick rescan", () => {
  it("runs once under strict mode and reloads only when something changed", async () => {
    const fake = start({ inShell: true, strict: true, items: catalogue(2), hold: ["quick_rescan"] });
    await waitFor(() => expect(fake.callsTo("quick_rescan")).toHaveLength(1));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    expect(fake.callsTo("get_app_settings")).toHaveLength(1);
    const before = fake.callsTo("get_items").length;
    act(() => fake.pending("quick_rescan")[0].release({ added: 0, updated: 1, deleted: 0, total_scanned: 1, duration_discovery_ms: 0, duration_parse_ms: 0, duration_db_ms: 0, total_duration_ms: 0 }));
    await waitFor(() => expect(fake.callsTo("get_items").length).toBe(before + 1));
    expect(fake.callsTo("quick_rescan")).toHaveLength(1);
  });

  it("a failed rescan counts as nothing changed", async () => {
    const fake = installFakeTransport({ inShell: true });
    fake.answer("get_app_settings", STORED).answer("get_items", []).answer("get_watched_folders", []).answer("save_app_settings", null);
    fake.hold("quick_rescan");
    render(<App />);
    await waitFor(() => expect(fake.pending("quick_rescan")).toHaveLength(1));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    const loads = fake.callsTo("get_items").length;
    await act(async () => fake.pending("quick_rescan")[0].fail("database is locked"));
    await new Promise((r) => setTimeout(r, 20));
    expect(fake.callsTo("get_items")).toHaveLength(loads);
  });

  it("outside the shell no rescan is asked for", async () => {
    const fake = start();
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    expect(fake.callsTo("quick_rescan")).toEqual([]);
  });
});

describe("start-up order", () => {
  it("answers the first page before the rescan and the extension counts, and asks the whole catalogue's counts once", async () => {
    const fake = start({ inShell: true, items: catalogue(600), settings: { ...STORED, selected_folder: "/lib" }, hold: ["get_items"] });
    await waitFor(() => expect(fake.pending("get_items")).toHaveLength(2));
    const [initial, afterSettings] = fake.pending("get_items");
    act(() => initial.release());
    await act(async () => {});
    // The load the settings left standing has not been answered yet.
    expect(fake.callsTo("quick_rescan")).toEqual([]);
    expect(fake.callsTo("get_extension_counts")).toEqual([]);
    fake.unhold("get_items");
    act(() => afterSettings.release());
    await waitFor(() => expect(fake.callsTo("quick_rescan")).toHaveLength(1));
    await waitFor(() => expect(screen.getByTestId("gallery-count").textContent).toBe("600 件"));
    expect(itemQueries(fake).map((q) => q.limit)).toEqual([500, 500, 100000]);
    expect(fake.argsOf("get_extension_counts")).toEqual([{ folderPath: null }, { folderPath: "/lib" }]);
  });
});

describe("item loading", () => {
  it.each([
    [499, [500]],
    [500, [500, 100000]],
  ])("a first page of %d rows asks for limits %j", async (rows, limits) => {
    const fake = start({ items: catalogue(rows) });
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    await waitFor(() => expect(screen.getByTestId("gallery-count").textContent).toBe(`${rows} 件`));
    const queries = itemQueries(fake);
    // Settings that leave the filter as it was cause no second load.
    expect(queries.map((q) => q.limit)).toEqual(limits);
    expect(queries[0]).toEqual({ only_favorites: false, only_with_metadata: false, only_without_metadata: false, sort_by: "date_desc", limit: 500, offset: 0 });
  });

  it("shows no welcome and no no-match text before the first page is answered; an empty answer with no folders then shows the welcome", async () => {
    const fake = installFakeTransport();
    fake.answer("get_app_settings", STORED).answer("get_items", []).answer("get_watched_folders", []).answer("save_app_settings", null);
    fake.hold("get_items");
    render(<App />);
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    expect(screen.queryByTestId("welcome-screen")).toBeNull();
    expect(screen.queryByTestId("no-match")).toBeNull();

    act(() => fake.pending("get_items")[0].release());
    expect(await screen.findByTestId("welcome-screen")).toBeTruthy();
  });

  it("the last-started load wins whatever order the answers come in", async () => {
    const fake = start({ settings: { ...STORED, selected_folder: "/b" }, hold: ["get_items"] });
    await waitFor(() => expect(fake.pending("get_items")).toHaveLength(2));
    const [initial, afterSettings] = fake.pending("get_items");
    expect((afterSettings.args.filter as SearchFilter).folder_path).toBe("/b");
    act(() => afterSettings.release([makeItem({ path: "/b/new.png" })]));
    await waitFor(() => expect(tiles()).toHaveLength(1));
    act(() => initial.release([makeItem({ path: "/a/old1.png" }), makeItem({ path: "/a/old2.png" })]));
    await act(async () => {});
    expect(tiles().map((t) => t.getAttribute("data-item-id"))).toEqual(["id:/b/new.png"]);
  });

  it("typing quickly sends one query 300 ms after the last key", async () => {
    const fake = start();
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    const loads = fake.callsTo("get_items").length;
    const box = screen.getByPlaceholderText(/^ギャラリーを検索/);
    fireEvent.change(box, { target: { value: "a" } });
    fireEvent.change(box, { target: { value: "ab" } });
    fireEvent.change(box, { target: { value: "abc " } });
    await new Promise((r) => setTimeout(r, 200));
    expect(fake.callsTo("get_items")).toHaveLength(loads);
    await waitFor(() => expect(fake.callsTo("get_items")).toHaveLength(loads + 1));
    expect(itemQueries(fake).at(-1)!.query).toBe("abc");
    await new Promise((r) => setTimeout(r, 350));
    expect(fake.callsTo("get_items")).toHaveLength(loads + 1);
    expect(screen.getByText('"abc"')).toBeTruthy();
  });

  it("changing the grid size or layout does not reload", async () => {
    const fake = start({ items: catalogue(3) });
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    const loads = fake.callsTo("get_items").length;
    fireEvent.click(screen.getByText("S"));
    fireEvent.click(screen.getByTitle("Masonry レイアウト（縦並びピン留め）"));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(3));
    expect(fake.callsTo("get_items")).toHaveLength(loads);
  });

  it("a finished scan reloads the list 800 ms after its last report", async () => {
    const fake = start();
    await waitFor(() => expect(fake.listenerCount("scan-progress")).toBe(1));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    const loads = fake.callsTo("get_items").length;
    act(() => fake.emit("scan-progress", { current: 500, total: 900, current_file: "x.png" }));
    expect(screen.getByTestId("scan-progress").textContent).toBe("500 / 900");
    act(() => fake.emit("scan-progress", { current: 900, total: 900, current_file: "完了" }));
    await new Promise((r) => setTimeout(r, 600));
    expect(fake.callsTo("get_items")).toHaveLength(loads);
    await waitFor(() => expect(fake.callsTo("get_items")).toHaveLength(loads + 1));
    expect(screen.queryByTestId("scan-progress")).toBeNull();
  });
});

/** Waits out the short while in which sync payloads are gathered before they are merged. */
const afterMerge = () => act(() => new Promise((r) => setTimeout(r, SYNC_MERGE_MS + 20)));

describe("sync events", () => {
  it("merges by exact path: deletions leave the list and the selection, new and changed files join", async () => {
    const items = [makeItem({ path: "/lib/A.png", created_at: 30 }), makeItem({ path: "/lib/a.png", created_at: 20 }), makeItem({ path: "/lib/c.png", created_at: 10 })];
    const fake = start({ items });
    await waitFor(() => expect(tiles()).toHaveLength(3));
    await waitFor(() => expect(fake.listenerCount("media-items-batch-sync")).toBe(1));
    const check = (id: string) => within(screen.getAllByTestId("media-tile").find((t) => t.getAttribute("data-item-id") === id)!).getByLabelText("選択");
    fireEvent.click(check("id:/lib/A.png"));
    fireEvent.click(check("id:/lib/c.png"));
    expect(screen.getByText("2 選択中")).toBeTruthy();

    // Two payloads in quick succession are merged together, in their order.
    act(() => {
      fake.emit("media-items-batch-sync", { created: [makeItem({ path: "/lib/new.png", created_at: 25 })], deleted: ["/lib/A.png"] });
      fake.emit("media-items-batch-sync", { created: [makeItem({ path: "/lib/c.png", created_at: 10, is_favorite: true })], deleted: [] });
    });
    expect(tiles()).toHaveLength(3);
    await afterMerge();
    expect(tiles().map((t) => t.getAttribute("data-item-id"))).toEqual(["id:/lib/new.png", "id:/lib/a.png", "id:/lib/c.png"]);
    expect(screen.getByText("1 選択中")).toBeTruthy();
    expect(tiles()[2].querySelector('[data-badge="favorite"]')).not.toBeNull();
  });

  it("a new file that fails the search is not added", async () => {
    const fake = start({ items: [makeItem({ path: "/lib/cat.png" })] });
    await waitFor(() => expect(tiles()).toHaveLength(1));
    fireEvent.change(screen.getByPlaceholderText(/^ギャラリーを検索/), { target: { value: "cat" } });
    await waitFor(() => expect(screen.getByText('"cat"')).toBeTruthy());
    act(() => fake.emit("media-items-batch-sync", { created: [makeItem({ path: "/lib/dog.png" })], deleted: [] }));
    await afterMerge();
    expect(tiles()).toHaveLength(1);
  });
});

describe("selection and bulk actions", () => {
  async function selectTwo(fake: FakeTransport) {
    await waitFor(() => expect(tiles()).toHaveLength(3));
    const [first, second] = tiles();
    fireEvent.click(within(first).getByLabelText("選択"));
    // In selection mode a click anywhere on a tile toggles it.
    fireEvent.click(second);
    expect(screen.getByText("2 選択中")).toBeTruthy();
    return fake;
  }

  it("answering no to the trash question sends nothing and changes nothing", async () => {
    const fake = await selectTwo(start({ items: catalogue(3) }));
    fake.answer("plugin:dialog|message", false);
    fireEvent.click(screen.getByTitle("ゴミ箱へ移動"));
    await waitFor(() => expect(fake.callsTo("plugin:dialog|message")).toHaveLength(1));
    expect(fake.argsOf("plugin:dialog|message")[0]).toMatchObject({ message: "選択した 2 件のファイルをゴミ箱に移動しますか？", buttons: "OkCancel" });
    await act(async () => {});
    expect(fake.callsTo("delete_to_trash")).toEqual([]);
    expect(tiles()).toHaveLength(3);
    expect(screen.getByText("2 選択中")).toBeTruthy();
  });

  it("a yes moves each selected file in order, then empties the list of them and the selection", async () => {
    const items = catalogue(3);
    const fake = await selectTwo(start({ items }));
    fake.answer("plugin:dialog|message", true).answer("delete_to_trash", null);
    fireEvent.click(screen.getByTitle("ゴミ箱へ移動"));
    await waitFor(() => expect(tiles()).toHaveLength(1));
    expect(fake.argsOf("delete_to_trash")).toEqual([{ path: items[0].path }, { path: items[1].path }]);
    expect(screen.queryByTestId("selection-toolbar")).toBeNull();
  });

  it("bulk favourite marks the listed items, one call after another, keeping the selection", async () => {
    const fake = await selectTwo(start({ items: catalogue(3) }));
    fake.answer("toggle_favorite", null);
    fireEvent.click(screen.getByTitle("お気に入りに追加"));
    await waitFor(() => expect(tiles().filter((t) => t.querySelector('[data-badge="favorite"]'))).toHaveLength(2));
    expect(fake.argsOf("toggle_favorite").map((a) => a.isFavorite)).toEqual([true, true]);
    expect(screen.getByText("2 選択中")).toBeTruthy();
  });
});

describe("window geometry", () => {
  it.each([
    ["maximised", true, { width: 1600, height: 900 }, { is_maximized: true }],
    ["normal", false, { width: 1200, height: 800 }, { is_maximized: false, window_x: 40, window_y: 30, window_width: 1200, window_height: 800 }],
    ["too small", false, { width: 150, height: 800 }, { is_maximized: false }],
  ])("%s: saved 10 s after the last move, through the one chain", async (_n, maximized, size, expected) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const fake = start({ inShell: true, settings: { ...STORED, quick_scan_on_startup: false, selected_folder: "/lib" } });
    fake
      .answer("plugin:window|is_maximized", maximized)
      .answer("plugin:window|outer_position", { x: 40, y: 30 })
      .answer("plugin:window|inner_size", size);
    await waitFor(() => expect(fake.listenerCount("window-moved")).toBe(1));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    act(() => fake.emit("window-moved", { x: 40, y: 30 }));
    await act(() => vi.advanceTimersByTimeAsync(5000));
    act(() => fake.emit("window-resized", size));
    await act(() => vi.advanceTimersByTimeAsync(9900));
    expect(fake.callsTo("save_app_settings")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(200));
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(2));
    const record = fake.argsOf("save_app_settings")[1].settings as Record<string, unknown>;
    expect(record).toMatchObject({ selected_folder: "/lib", ...expected });
    for (const key of ["window_x", "window_y", "window_width", "window_height"]) {
      expect(key in record).toBe(key in expected);
    }
  });
});
