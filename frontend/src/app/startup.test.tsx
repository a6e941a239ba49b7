import { act, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { installFakeTransport, type FakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { AppSettings, MediaItem, SearchFilter } from "../types";
import { App } from "./App";
import { startReads, whenAnswered, type Startup } from "./startup";

const STORED: AppSettings = { is_sidebar_open: true, layout_mode: "Tile", grid_size: "small", sort_by: "date_desc" };

const catalogue = (count: number): MediaItem[] =>
  Array.from({ length: count }, (_, i) => makeItem({ path: `/lib/img-${String(i).padStart(4, "0")}.png`, created_at: 1_700_000_000 - i }));

function backEnd({ settings = STORED, items = [] as MediaItem[], folders = ["/lib"], hold = [] as string[] } = {}): FakeTransport {
  const fake = installFakeTransport();
  fake
    .answer("get_app_settings", settings)
    .answer("get_items", ({ filter }) => items.slice(0, (filter as SearchFilter).limit))
    .answer("get_watched_folders", folders)
    .answer("get_extension_counts", [["png", items.length]])
    .answer("save_app_settings", null);
  hold.forEach((k) => fake.hold(k));
  return fake;
}

async function readFirst(limitMs = 1000): Promise<Startup> {
  const startup = startReads();
  await act(() => whenAnswered(startup, limitMs));
  return startup;
}

const tiles = () => screen.queryAllByTestId("media-tile");
const limits = (fake: FakeTransport) => fake.argsOf("get_items").map((a) => (a.filter as SearchFilter).limit);

describe("start-up reads", () => {
  it("the first render holds the stored settings and the first tiles; the load goes on from that page", async () => {
    const fake = backEnd({ items: catalogue(600) });
    const startup = await readFirst();
    // The events are subscribed before the reads, so nothing after them is missed.
    expect(fake.calls.map((c) => c.key)).toEqual([
      "plugin:event|listen",
      "plugin:event|listen",
      "get_app_settings",
      "get_items",
      "get_watched_folders",
    ]);

    render(<App startup={startup} />);
    // Nothing has been awaited since the render: this is the first frame.
    expect(tiles().length).toBeGreaterThan(0);
    expect(screen.getByText("S").getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByTestId("welcome-screen")).toBeNull();

    await waitFor(() => expect(screen.getByTestId("gallery-count").textContent).toBe("600 件"));
    // The early page stands for the first load's own: the second request follows it, as it would have.
    expect(limits(fake)).toEqual([500, 100000]);
    expect(fake.callsTo("get_app_settings")).toHaveLength(1);
    expect(fake.callsTo("save_app_settings")).toHaveLength(1);
    expect(fake.callsTo("get_watched_folders")).toHaveLength(1);
    expect(fake.argsOf("get_extension_counts")).toEqual([{ folderPath: null }]);
  });

  it("under strict mode too the first render holds the tiles", async () => {
    backEnd({ items: catalogue(20) });
    const startup = await readFirst();
    render(<StrictMode><App startup={startup} /></StrictMode>);
    expect(tiles().length).toBeGreaterThan(0);
  });

  it("failed reads fall back as the hooks' own: default settings, an empty library, the welcome", async () => {
    const fake = backEnd();
    fake.answer("get_app_settings", () => {
      throw new Error("unreadable");
    });
    fake.answer("get_items", () => {
      throw new Error("database is locked");
    });
    const startup = await readFirst();
    render(<App startup={startup} />);
    expect(screen.getByTestId("welcome-screen")).toBeTruthy();
    expect(screen.getByText("M").getAttribute("aria-pressed")).toBe("true");
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    expect(fake.argsOf("save_app_settings")[0].settings).toMatchObject({ grid_size: "medium", layout_mode: "Tile", quick_scan_on_startup: true });
    expect(fake.callsTo("get_items")).toHaveLength(1);
  });

  it("what the back end sends between the reads and the mount reaches the page once, from the early subscriptions", async () => {
    const fake = backEnd({ items: catalogue(3) });
    const startup = await readFirst();
    expect(fake.listenerCount("media-items-batch-sync")).toBe(1);
    fake.emit("media-items-batch-sync", { created: [makeItem({ path: "/lib/new.png", created_at: 1_800_000_000 })], deleted: ["/lib/img-0001.png"] });
    render(<App startup={startup} />);
    await waitFor(() => expect(screen.getByTestId("gallery-count").textContent).toBe("3 件"));
    const names = () => tiles().map((t) => t.getAttribute("title") ?? t.textContent);
    await waitFor(() => expect(names().some((n) => n?.includes("new.png"))).toBe(true));
    expect(names().some((n) => n?.includes("img-0001.png"))).toBe(false);
    // The page took the early subscriptions over instead of making its own.
    expect(fake.callsTo("plugin:event|listen")).toHaveLength(2);
    expect(fake.listenerCount("media-items-batch-sync")).toBe(1);
  });

  it("reads still out when the window is drawn are taken by the hooks, not sent again", async () => {
    const fake = backEnd({ items: catalogue(3), hold: ["get_app_settings", "get_items"] });
    const startup = await readFirst(10);
    render(<App startup={startup} />);
    expect(tiles()).toEqual([]);
    expect(screen.queryByTestId("welcome-screen")).toBeNull();

    act(() => fake.pending("get_app_settings")[0].release());
    act(() => fake.pending("get_items")[0].release());
    await waitFor(() => expect(tiles()).toHaveLength(3));
    expect(screen.getByText("S").getAttribute("aria-pressed")).toBe("true");
    expect(fake.callsTo("get_app_settings")).toHaveLength(1);
    expect(fake.callsTo("get_items")).toHaveLength(1);
    expect(fake.callsTo("get_watched_folders")).toHaveLength(1);
  });

  it("stored settings that narrow the list load their own first page, as the second load did", async () => {
    const fake = backEnd({ settings: { ...STORED, selected_folder: "/lib" }, items: catalogue(3) });
    const startup = await readFirst();
    render(<App startup={startup} />);
    await waitFor(() => expect(tiles()).toHaveLength(3));
    const queries = fake.argsOf("get_items").map((a) => a.filter as SearchFilter);
    expect(queries.map((q) => q.folder_path)).toEqual([undefined, "/lib"]);
    expect(fake.callsTo("get_watched_folders")).toHaveLength(2);
  });
});
