import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeTransport, type FakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import type { MediaItem, SearchFilter } from "../types";
import { App } from "./App";

const STORED = { is_sidebar_open: true, layout_mode: "Tile", grid_size: "medium", sort_by: "date_desc" };

function start(settings: Record<string, unknown> = STORED, listed?: MediaItem[]): FakeTransport {
  const fake = installFakeTransport();
  fake
    .answer("get_app_settings", settings)
    .answer("get_items", ({ filter }) => {
      const f = filter as SearchFilter;
      if (listed) return listed;
      return f.folder_path ? [makeItem({ path: `${f.folder_path}/lib.png` })] : [makeItem({ path: "/lib/all.png" })];
    })
    .answer("get_watched_folders", ["/home/u/Art"])
    .answer("save_app_settings", null)
    .answer("scan_temp_folder", ({ folderPath }) => [makeItem({ path: `${folderPath}/t1.png` }), makeItem({ path: `${folderPath}/t2.png` })])
    .answer("unwatch_temp_folder", null)
    .answer("remove_watched_folder", null);
  render(<App />);
  return fake;
}

const tileIds = () => screen.queryAllByTestId("media-tile").map((t) => t.getAttribute("data-item-id"));
const title = () => document.querySelector(".gallery-header__title")!.textContent;

describe("folder actions", () => {
  it("a temporary folder chosen while a library folder's answer is on its way wins", async () => {
    const fake = start();
    await waitFor(() => expect(fake.callsTo("save_app_settings")).toHaveLength(1));
    fake.hold("get_items");
    fireEvent.click(await screen.findByTitle("/home/u/Art"));
    await waitFor(() => expect(fake.pending("get_items")).toHaveLength(1));
    fake.answer("plugin:dialog|open", "/tmp/drop");
    fireEvent.click(screen.getByTitle("DBを汚さず一時的にフォルダをプレビュー"));
    await waitFor(() => expect(tileIds()).toEqual(["id:/tmp/drop/t2.png", "id:/tmp/drop/t1.png"]));
    act(() => fake.pending("get_items").forEach((c) => c.release()));
    await act(async () => {});
    expect(tileIds()).toEqual(["id:/tmp/drop/t2.png", "id:/tmp/drop/t1.png"]);
    expect(title()).toBe("⚡ 一時: drop");
    expect(screen.getAllByTestId("media-tile")[0].querySelector('[data-badge="temp"]')).not.toBeNull();
  });

  it("opening the same temporary folder twice keeps one entry", async () => {
    const fake = start();
    fake.answer("plugin:dialog|open", "/tmp/drop");
    const add = await screen.findByTitle("DBを汚さず一時的にフォルダをプレビュー");
    fireEvent.click(add);
    await waitFor(() => expect(screen.getAllByTitle("一時プレビュー: /tmp/drop")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 5));
    fireEvent.click(add);
    await waitFor(() => expect(fake.callsTo("scan_temp_folder")).toHaveLength(2));
    await act(async () => {});
    expect(screen.getAllByTitle("一時プレビュー: /tmp/drop")).toHaveLength(1);
  });

  it("removing a watched folder asks first: no sends nothing; yes removes it and clears a selection below it", async () => {
    const fake = start({ ...STORED, selected_folder: "/home/u/Art/2024" });
    await waitFor(() => expect(title()).toBe("2024"));
    fake.answer("plugin:dialog|message", false);
    fireEvent.click(screen.getByTitle("監視を解除"));
    await waitFor(() => expect(fake.callsTo("plugin:dialog|message")).toHaveLength(1));
    expect(fake.argsOf("plugin:dialog|message")[0].message).toBe(
      "「/home/u/Art」の監視を解除しますか？\n（※実際のファイルは削除されません）",
    );
    await act(async () => {});
    expect(fake.callsTo("remove_watched_folder")).toEqual([]);
    expect(title()).toBe("2024");

    fake.answer("plugin:dialog|message", true);
    fireEvent.click(screen.getByTitle("監視を解除"));
    await waitFor(() => expect(fake.argsOf("remove_watched_folder")).toEqual([{ folderPath: "/home/u/Art", removeItems: true }]));
    await waitFor(() => expect(title()).toBe("ギャラリー (すべて)"));
  });

  it("removing /home/u/Art keeps a selected sibling folder that only shares its text", async () => {
    const fake = start({ ...STORED, selected_folder: "/home/u/Artwork" });
    await waitFor(() => expect(title()).toBe("Artwork"));
    fake.answer("plugin:dialog|message", true);
    fireEvent.click(screen.getByTitle("監視を解除"));
    await waitFor(() => expect(fake.callsTo("remove_watched_folder")).toHaveLength(1));
    await waitFor(() => expect(fake.callsTo("get_watched_folders").length).toBeGreaterThanOrEqual(3));
    await act(async () => {});
    expect(title()).toBe("Artwork");
  });

  it("a subscription that completes after App is gone is ended at once", async () => {
    const fake = installFakeTransport();
    fake.answer("get_app_settings", STORED).answer("get_items", []).answer("get_watched_folders", []).hold("plugin:event|listen");
    const view = render(<App />);
    await waitFor(() => expect(fake.pending("plugin:event|listen").length).toBeGreaterThanOrEqual(2));
    view.unmount();
    await act(async () => fake.pending("plugin:event|listen").forEach((c) => c.release()));
    const events = fake.argsOf("plugin:event|listen").map((a) => a.event);
    expect(fake.argsOf("plugin:event|unlisten").map((a) => a.event).sort()).toEqual([...events].sort());
    expect(fake.listenerCount("media-items-batch-sync")).toBe(0);
  });
});

describe("selection survives what the rules say", () => {
  it("search and chip removal keep it; the sidebar's favourites switch empties it", async () => {
    start(STORED, [makeItem({ path: "/lib/cat.png", is_favorite: true }), makeItem({ path: "/lib/dog.png", is_favorite: true })]);
    await waitFor(() => expect(screen.getAllByTestId("media-tile")).toHaveLength(2));
    fireEvent.click(screen.getAllByLabelText("選択")[0]);
    const selected = () => screen.queryByTestId("selection-toolbar")?.textContent ?? "";
    expect(selected()).toContain("1 選択中");

    fireEvent.change(screen.getByPlaceholderText(/^ギャラリーを検索/), { target: { value: "cat" } });
    await waitFor(() => expect(screen.getByText('"cat"')).toBeTruthy());
    expect(selected()).toContain("1 選択中");

    fireEvent.click(screen.getByTitle("お気に入りフィルター (AND結合)"));
    await waitFor(() => expect(document.querySelector('[data-chip="favorites"]')).not.toBeNull());
    expect(selected()).toBe("");

    fireEvent.click(screen.getAllByLabelText("選択")[0]);
    fireEvent.click(document.querySelector('[data-chip="favorites"] button')!);
    await waitFor(() => expect(document.querySelector('[data-chip="favorites"]')).toBeNull());
    expect(selected()).toContain("1 選択中");
  });
});
