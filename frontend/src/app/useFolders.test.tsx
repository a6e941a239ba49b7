import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NO_FILTER } from "../lib/items";
import { installFakeTransport } from "../test/fakeTransport";
import { makeItem } from "../test/makeItem";
import { useFolders, type FolderDeps } from "./useFolders";

function setup() {
  const fake = installFakeTransport()
    .answer("scan_folder", 3)
    .answer("unwatch_temp_folder", null)
    .answer("scan_temp_folder", ({ folderPath }) => [makeItem({ path: `${folderPath}/t.png` })]);
  const steps: string[] = [];
  const deps = {
    filters: { change: vi.fn((edit) => steps.push(`filter ${JSON.stringify(edit({ ...NO_FILTER, selectedTempFolder: "/tmp/dl" }))}`)) },
    library: {
      loadItems: vi.fn(async () => void steps.push("load")),
      refreshWatchedFolders: vi.fn(async () => void steps.push("watched")),
      openTempFolder: vi.fn((path: string) => void steps.push(`open ${path}`)),
      closeTempFolder: vi.fn((path: string) => void steps.push(`close ${path}`)),
    },
    report: vi.fn(),
  } satisfies FolderDeps;
  const { result } = renderHook(() => useFolders(deps));
  return { fake, deps, steps, actions: () => result.current };
}

describe("useFolders", () => {
  it("a cancelled folder picker changes nothing and sends nothing more", async () => {
    const { fake, steps, actions } = setup();
    fake.answer("plugin:dialog|open", null);
    await act(() => actions().add());
    await act(() => actions().addTemp());
    expect(fake.calls.map((c) => c.key)).toEqual(["plugin:dialog|open", "plugin:dialog|open"]);
    expect(steps).toEqual([]);
  });

  it("each step of a promotion waits for the one before: scan, folders, closing the preview, then the library folder", async () => {
    const { fake, deps, steps, actions } = setup();
    fake.hold("scan_folder");
    let done = false;
    const promoting = actions().promoteTemp("/tmp/dl").then(() => (done = true));
    await act(async () => {});
    expect(steps).toEqual([]);
    await act(async () => fake.pending("scan_folder")[0].release());
    await act(() => promoting);
    expect(done).toBe(true);
    expect(fake.argsOf("unwatch_temp_folder")).toEqual([{ folderPath: "/tmp/dl" }]);
    expect(steps).toEqual(["watched", "close /tmp/dl", 'filter {"selectedTempFolder":null}', 'filter {"selectedFolder":"/tmp/dl"}', "load"]);
    expect(deps.report).not.toHaveBeenCalled();
  });
});
