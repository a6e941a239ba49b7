import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NO_FILTER, type FilterSelection } from "../lib/items";
import { installFakeTransport, type FakeTransport } from "../test/fakeTransport";
import { Sidebar, type SidebarProps } from "./Sidebar";

function props(filter: Partial<FilterSelection> = {}, over: Partial<SidebarProps> = {}): SidebarProps {
  return {
    isOpen: true,
    filter: { ...NO_FILTER, ...filter },
    onChangeFilter: vi.fn(),
    watchedFolders: ["/m/art", "/m/photos"],
    tempFolders: [],
    folderActions: { add: vi.fn(), remove: vi.fn(), addTemp: vi.fn(), removeTemp: vi.fn(), promoteTemp: vi.fn() },
    onOpenHelp: vi.fn(),
    ...over,
  };
}

/** The filter changes the sidebar asked for, worked out from the filter it was shown. */
const changes = (p: SidebarProps) => vi.mocked(p.onChangeFilter).mock.calls.map(([edit]) => edit({ ...NO_FILTER, ...p.filter }));

const settle = () => act(async () => {});

function fake(): FakeTransport {
  return installFakeTransport()
    .answer("get_extension_counts", [])
    .answer("get_subfolders", ({ parentFolder }: Record<string, unknown>) =>
      parentFolder === "/m/art"
        ? [
            ["/m/art/2023", 5],
            ["/m/art/2024", 7],
          ]
        : parentFolder === "/m/art/2024"
          ? [["/m/art/2024/may", 2]]
          : [],
    );
}

const folderRow = (name: string) =>
  screen.getAllByTestId("watched-folder").find((row) => within(row).queryByText(name))!;
const expandButton = (row: HTMLElement) => within(row).getAllByRole("button")[0];
const subRows = () => screen.queryAllByTestId("subfolder-row").map((r) => r.textContent);

describe("Sidebar subfolder tree", () => {
  it("expands level by level with relative names, keeps a collapsed list, fetches again on expansion", async () => {
    const t = fake();
    const p = props({ selectedFolder: "/m/art/2024" });
    render(<Sidebar {...p} />);
    fireEvent.click(expandButton(folderRow("art")));
    await settle();
    expect(subRows()).toEqual(["📁 20235", "📁 20247"]);
    expect(p.onChangeFilter).not.toHaveBeenCalled();

    const row2024 = screen.getAllByTestId("subfolder-row")[1];
    expect(row2024.style.paddingLeft).toBe("4px");
    fireEvent.click(within(row2024).getByTitle("サブフォルダを展開"));
    await settle();
    expect(subRows()).toEqual(["📁 20235", "📁 20247", "📁 may2"]);
    expect(screen.getAllByTestId("subfolder-row")[2].style.paddingLeft).toBe("12px");

    // Clicking the selected subfolder selects its parent instead.
    fireEvent.click(within(row2024).getByTitle("/m/art/2024"));
    expect(changes(p).at(-1)).toEqual({ selectedFolder: "/m/art", selectedTempFolder: null });

    fireEvent.click(expandButton(folderRow("art")));
    expect(subRows()).toEqual([]);
    expect(t.argsOf("get_subfolders")).toHaveLength(2);
    fireEvent.click(expandButton(folderRow("art")));
    await settle();
    expect(t.argsOf("get_subfolders")).toHaveLength(3);
    expect(subRows()).toHaveLength(3);
  });

  it("a late expansion answer does not undo an expansion answered before it", async () => {
    const t = fake().hold("get_subfolders");
    render(<Sidebar {...props()} />);
    fireEvent.click(expandButton(folderRow("art")));
    fireEvent.click(expandButton(folderRow("photos")));
    const [art, photos] = t.pending("get_subfolders");
    await act(async () => photos.release([["/m/photos/trip", 3]]));
    await act(async () => art.release());
    expect(subRows()).toEqual(["📁 20235", "📁 20247", "📁 trip3"]);
    expect(expandButton(folderRow("photos")).getAttribute("aria-expanded")).toBe("true");
  });

  it("shows an empty answer as expanded with nothing below; collapsing the panel hides the trees and keeps them", async () => {
    fake();
    const p = props();
    const { rerender } = render(<Sidebar {...p} />);
    fireEvent.click(expandButton(folderRow("photos")));
    fireEvent.click(expandButton(folderRow("art")));
    await settle();
    expect(expandButton(folderRow("photos")).getAttribute("aria-expanded")).toBe("true");
    expect(subRows()).toHaveLength(2);

    rerender(<Sidebar {...p} isOpen={false} />);
    expect(subRows()).toEqual([]);
    expect(screen.queryByText("監視フォルダ")).toBeNull();
    rerender(<Sidebar {...p} isOpen />);
    expect(subRows()).toHaveLength(2);
  });
});

describe("Sidebar extension counts", () => {
  const openImages = () => fireEvent.click(screen.getByRole("button", { name: "画像 (Image)", expanded: false }));
  const extRows = () => [...document.querySelectorAll(".sb-ext")].map((e) => e.textContent);

  it("asks for the selected folder's counts and drops a late answer for an earlier folder", async () => {
    const t = installFakeTransport().hold("get_extension_counts");
    const p = props({ selectedFolder: "/m/art", selectedExtensions: new Set(["bmp"]) });
    const { rerender } = render(<Sidebar {...p} />);
    rerender(<Sidebar {...p} filter={{ ...p.filter, selectedFolder: null }} />);
    expect(t.argsOf("get_extension_counts")).toEqual([{ folderPath: "/m/art" }, { folderPath: null }]);
    const [forArt, forAll] = t.pending("get_extension_counts");
    await act(async () =>
      forAll.release([
        ["png", 1000],
        ["PNG", 3],
        ["gif", 0],
      ]),
    );
    await act(async () => forArt.release([["jpg", 5]]));
    openImages();
    // Zero and missing counts hide a row unless it is selected.
    expect(extRows()).toEqual([".png1003", ".bmp0"]);

    fireEvent.click(screen.getByText(".png"));
    expect(changes(p)).toEqual([{ selectedExtensions: new Set(["bmp", "png"]) }]);
  });
});

describe("Sidebar filter entries and folder actions", () => {
  it.each([
    { entry: "AIメタデータあり", on: {}, change: { onlyWithMetadata: true, onlyWithoutMetadata: false } },
    { entry: "AIメタデータあり", on: { onlyWithMetadata: true }, change: { onlyWithMetadata: false } },
    { entry: "メタデータなし", on: {}, change: { onlyWithoutMetadata: true, onlyWithMetadata: false } },
    { entry: "メタデータなし", on: { onlyWithoutMetadata: true }, change: { onlyWithoutMetadata: false } },
  ])("$entry with $on", ({ entry, on, change }) => {
    fake();
    const p = props(on);
    render(<Sidebar {...p} />);
    fireEvent.click(screen.getByText(entry));
    expect(changes(p)).toEqual([change]);
    expect(screen.queryByText("ON") !== null).toBe(Object.keys(on).length > 0);
  });

  it("selects and unselects folders and acts on folders without selecting them", () => {
    fake();
    const p = props({ selectedFolder: "/m/art" }, { tempFolders: [{ id: "temp-1", name: "dl", path: "/t/dl", item_count: 4 }] });
    render(<Sidebar {...p} />);
    fireEvent.click(screen.getByTitle("/m/art"));
    fireEvent.click(screen.getByTitle("/m/photos"));
    expect(changes(p)).toEqual([
      { selectedFolder: null, selectedTempFolder: null },
      { selectedFolder: "/m/photos", selectedTempFolder: null },
    ]);

    fireEvent.click(within(folderRow("photos")).getByTitle("監視を解除"));
    expect(p.folderActions.remove).toHaveBeenCalledWith("/m/photos");
    const temp = screen.getByTestId("temp-folder");
    expect(temp.textContent).toContain("4 件");
    fireEvent.click(within(temp).getByTitle("監視フォルダに昇格（DBに本登録）"));
    fireEvent.click(within(temp).getByTitle("一時プレビューを閉じる"));
    expect(p.folderActions.promoteTemp).toHaveBeenCalledWith("/t/dl");
    expect(p.folderActions.removeTemp).toHaveBeenCalledWith("/t/dl");
    // The rows' actions select nothing.
    expect(p.onChangeFilter).toHaveBeenCalledTimes(2);
  });
});
