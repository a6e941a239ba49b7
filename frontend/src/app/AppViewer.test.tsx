// The viewer as App drives it: opening from a tile, the heart, deletion and
// the watcher's sync events.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport, type FakeTransport } from "../test/fakeTransport";
import { App } from "./App";
import { SYNC_MERGE_MS } from "./useBackendEvents";
import type { AppSettings, MediaItem, SearchFilter } from "../types";
import { mediaItem } from "../viewer/testItems";

const SETTINGS: AppSettings = { is_sidebar_open: true, layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc" };

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

function start(items: MediaItem[]): FakeTransport {
  const fake = installFakeTransport();
  let catalog = items;
  fake
    .answer("get_app_settings", SETTINGS)
    .answer("get_items", ({ filter }) => catalog.slice(0, (filter as SearchFilter).limit))
    .answer("get_watched_folders", ["/home/me/art"])
    .answer("get_extension_counts", [])
    .answer("save_app_settings", null)
    .answer("toggle_favorite", ({ id, isFavorite }) => {
      catalog = catalog.map((i) => (i.id === id ? { ...i, is_favorite: Boolean(isFavorite) } : i));
      return null;
    })
    .answer("delete_to_trash", null);
  render(<App />);
  return fake;
}

const list = () => [1, 2, 3].map((n) => mediaItem(`p${n}`, { created_at: 1_700_000_000 - n }));
const viewer = () => screen.queryByRole("dialog");
const position = () => screen.getByTestId("viewer-position").textContent;

// The first render of the whole App can take a while on a loaded machine.
const SLOW = { timeout: 5000 };

async function openTile(id: string) {
  await waitFor(() => expect(screen.getAllByTestId("media-tile").length).toBeGreaterThan(0), SLOW);
  const tile = screen.getAllByTestId("media-tile").find((t) => t.getAttribute("data-item-id") === id)!;
  fireEvent.click(tile);
  await waitFor(() => expect(viewer()).not.toBeNull(), SLOW);
}

describe("viewer in the app", () => {
  it("opens on the clicked tile and closes when the watcher reports its file deleted", async () => {
    const fake = start(list());
    await openTile("p2");
    expect(position()).toBe("2 / 3");
    await waitFor(() => expect(fake.listenerCount("media-items-batch-sync")).toBe(1), SLOW);

    // Another file going away leaves the viewer and its list alone.
    const afterMerge = () => act(() => new Promise((r) => setTimeout(r, SYNC_MERGE_MS + 20)));
    act(() => fake.emit("media-items-batch-sync", { created: [], deleted: ["/home/me/art/p3.png"] }));
    await afterMerge();
    expect(viewer()).not.toBeNull();
    expect(position()).toBe("2 / 3");

    act(() => fake.emit("media-items-batch-sync", { created: [], deleted: ["/home/me/art/p2.png"] }));
    await afterMerge();
    expect(viewer()).toBeNull();
  });

  it("shows a toggled heart again after moving away and back", async () => {
    const fake = start(list());
    await openTile("p1");
    fireEvent.click(screen.getByTitle("お気に入り"));
    await waitFor(() => expect(fake.argsOf("toggle_favorite")).toEqual([{ id: "p1", isFavorite: true }]));
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(position()).toBe("2 / 3");
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    await waitFor(() => expect(screen.getByTitle("お気に入り").getAttribute("aria-pressed")).toBe("true"));
  });

  it("moves the file to the trash on Delete, drops it from the gallery and closes", async () => {
    const fake = start(list());
    await openTile("p1");
    fireEvent.keyDown(window, { key: "Delete" });
    await waitFor(() => expect(viewer()).toBeNull());
    expect(fake.argsOf("delete_to_trash")).toEqual([{ path: "/home/me/art/p1.png" }]);
    expect(fake.callsTo("plugin:dialog|message")).toHaveLength(0);
    expect(screen.getAllByTestId("media-tile").map((t) => t.getAttribute("data-item-id"))).toEqual(["p2", "p3"]);
  });

  it("keeps the panel closed across openings once the user closed it", async () => {
    start(list());
    await openTile("p1");
    expect(screen.getByRole("complementary", { name: "メタデータ & 情報" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "i" });
    expect(screen.queryByRole("complementary", { name: "メタデータ & 情報" })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(viewer()).toBeNull();
    await openTile("p3");
    expect(screen.queryByRole("complementary", { name: "メタデータ & 情報" })).toBeNull();
  });
});
