import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { geometryFields, useSettingsChain } from "./useSettingsChain";

describe("geometryFields", () => {
  const at = { x: 40, y: 30 };
  it.each([
    ["maximised: no size or position", true, { width: 1600, height: 900 }, { is_maximized: true }],
    ["normal", false, { width: 1200, height: 800 }, { is_maximized: false, window_x: 40, window_y: 30, window_width: 1200, window_height: 800 }],
    ["201 x 201 is kept", false, { width: 201, height: 201 }, { is_maximized: false, window_x: 40, window_y: 30, window_width: 201, window_height: 201 }],
    ["150 wide is too small", false, { width: 150, height: 800 }, { is_maximized: false }],
    ["200 high is too small", false, { width: 900, height: 200 }, { is_maximized: false }],
  ])("%s", (_n, maximized, size, fields) => {
    expect(geometryFields(maximized, at, size)).toEqual(fields);
  });
});

describe("useSettingsChain", () => {
  it("saves nothing before the stored record is read; the record then wins and is saved back whole, once", async () => {
    const fake = installFakeTransport()
      .answer("get_app_settings", { is_sidebar_open: false, layout_mode: "River", grid_size: "small", sort_by: "name_asc", disable_gpu: true })
      .answer("save_app_settings", null)
      .hold("get_app_settings");
    const { result } = renderHook(() => useSettingsChain());
    act(() => result.current.update((p) => ({ ...p, layoutMode: "Masonry" })));
    expect(result.current.persisted.layoutMode).toBe("Masonry");
    await act(async () => {});
    expect(fake.callsTo("save_app_settings")).toEqual([]);

    await act(async () => fake.pending("get_app_settings")[0].release());
    expect(result.current.loaded).toBe(true);
    expect(result.current.persisted).toMatchObject({ isSidebarOpen: false, layoutMode: "River", gridSize: "small", disableGpu: true });
    await waitFor(() => expect(fake.argsOf("save_app_settings")).toHaveLength(1));
    expect(fake.argsOf("save_app_settings")[0].settings).toMatchObject({ layout_mode: "River", sort_by: "name_asc", disable_gpu: true });

    act(() => result.current.update((p) => ({ ...p, gridSize: "large" })));
    // The change is saved from the latest values even before they are rendered.
    expect(result.current.current().gridSize).toBe("large");
    await waitFor(() => expect(fake.argsOf("save_app_settings")).toHaveLength(2));
    expect(fake.argsOf("save_app_settings")[1].settings).toMatchObject({ layout_mode: "River", grid_size: "large" });
    expect(fake.callsTo("get_app_settings")).toHaveLength(1);
  });
});
