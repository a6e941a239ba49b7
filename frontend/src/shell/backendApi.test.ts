import { describe, expect, it } from "vitest";
import { installFakeTransport } from "../test/fakeTransport";
import { BackendApi, FALLBACK_SETTINGS } from "./backendApi";
import { toAssetUrl } from "./assetUrl";

const filter = {
  only_favorites: false,
  only_with_metadata: false,
  only_without_metadata: false,
  sort_by: "date_desc",
  limit: 500,
  offset: 0,
};

describe("BackendApi arguments", () => {
  it.each([
    ["getItems", () => BackendApi.getItems(filter), "get_items", { filter }],
    ["getItemMetadata", () => BackendApi.getItemMetadata("abc"), "get_item_metadata", { id: "abc" }],
    ["getWatchedFolders", () => BackendApi.getWatchedFolders(), "get_watched_folders", {}],
    ["getSubfolders", () => BackendApi.getSubfolders("/p"), "get_subfolders", { parentFolder: "/p" }],
    ["getExtensionCounts path", () => BackendApi.getExtensionCounts("/p"), "get_extension_counts", { folderPath: "/p" }],
    ["getExtensionCounts empty", () => BackendApi.getExtensionCounts(""), "get_extension_counts", { folderPath: null }],
    ["getExtensionCounts none", () => BackendApi.getExtensionCounts(), "get_extension_counts", { folderPath: null }],
    ["removeWatchedFolder default", () => BackendApi.removeWatchedFolder("/p"), "remove_watched_folder", { folderPath: "/p", removeItems: true }],
    ["removeWatchedFolder keep", () => BackendApi.removeWatchedFolder("/p", false), "remove_watched_folder", { folderPath: "/p", removeItems: false }],
    ["toggleFavorite", () => BackendApi.toggleFavorite("i", true), "toggle_favorite", { id: "i", isFavorite: true }],
    ["saveAppSettings", () => BackendApi.saveAppSettings(FALLBACK_SETTINGS), "save_app_settings", { settings: FALLBACK_SETTINGS }],
    ["selectFolder", () => BackendApi.selectFolder(), "plugin:dialog|open", { options: { directory: true, multiple: false, title: "監視・追加するフォルダを選択" } }],
    ["startNativeDrag no icon", () => BackendApi.startNativeDrag(["/p/a.png"]), "plugin:drag|start_drag", { item: ["/p/a.png"], image: "", options: { mode: "copy" } }],
  ])("%s sends its argument object", async (_name, run, key, args) => {
    const fake = installFakeTransport();
    await run();
    expect(fake.calls.map((c) => [c.key, c.args])).toEqual([[key, args]]);
  });

  it("startNativeDrag with no paths makes no call", async () => {
    const fake = installFakeTransport();
    await BackendApi.startNativeDrag([]);
    expect(fake.calls).toEqual([]);
  });
});

describe("BackendApi fallbacks", () => {
  it.each([
    ["getItems", () => BackendApi.getItems(filter), []],
    ["getItemMetadata", () => BackendApi.getItemMetadata("x"), null],
    ["getWatchedFolders", () => BackendApi.getWatchedFolders(), []],
    ["getSubfolders", () => BackendApi.getSubfolders("/p"), []],
    ["getExtensionCounts", () => BackendApi.getExtensionCounts(null), []],
    ["scanTempFolder", () => BackendApi.scanTempFolder("/p"), []],
    ["readTextContent", () => BackendApi.readTextContent("/p/a.txt"), ""],
    ["getAppSettings", () => BackendApi.getAppSettings(), FALLBACK_SETTINGS],
    ["selectFolder", () => BackendApi.selectFolder(), null],
    ["startNativeDrag", () => BackendApi.startNativeDrag(["/p/a.png"]), undefined],
  ])("%s yields its fallback when the command fails", async (_name, run, fallback) => {
    const fake = installFakeTransport();
    for (const key of ["get_items", "get_item_metadata", "get_watched_folders", "get_subfolders", "get_extension_counts",
      "scan_folder", "scan_temp_folder", "read_text_content", "get_app_settings", "plugin:dialog|open",
      "remove_watched_folder", "delete_to_trash", "plugin:drag|start_drag"]) {
      fake.answer(key, () => {
        throw new Error("stream did not contain valid UTF-8");
      });
    }
    await expect(run()).resolves.toEqual(fallback);
  });

  it("answers of the wrong shape count as failures", async () => {
    const fake = installFakeTransport();
    fake.answer("get_items", { not: "a list" }).answer("scan_folder", "12").answer("read_text_content", 5);
    expect(await BackendApi.getItems(filter)).toEqual([]);
    expect(await BackendApi.scanFolder("/p")).toEqual({ ok: false, error: "Unexpected answer" });
    expect(await BackendApi.readTextContent("/p")).toBe("");
  });

  // The page shows a write as done only once it is: these tell it which.
  it.each([
    ["toggleFavorite", () => BackendApi.toggleFavorite("i", true), "toggle_favorite", null],
    ["scanFolder", () => BackendApi.scanFolder("/p"), "scan_folder", 12],
    ["removeWatchedFolder", () => BackendApi.removeWatchedFolder("/p"), "remove_watched_folder", null],
    ["deleteToTrash", () => BackendApi.deleteToTrash("/p/a.png"), "delete_to_trash", null],
    ["readTextFile", () => BackendApi.readTextFile("/p/a.txt"), "read_text_content", "text"],
  ])("%s answers done with the value, or not done with the back end's error", async (_name, run, key, value) => {
    const fake = installFakeTransport();
    fake.answer(key, value);
    await expect(run()).resolves.toEqual({ ok: true, value });
    fake.answer(key, () => {
      throw new Error("database is locked");
    });
    await expect(run()).resolves.toEqual({ ok: false, error: "database is locked" });
  });

  it("the maintenance commands pass the back end's error on", async () => {
    const fake = installFakeTransport();
    fake.answer("quick_rescan", () => {
      throw new Error("database is locked");
    });
    await expect(BackendApi.quickRescan()).rejects.toThrow("database is locked");
    await expect(BackendApi.clearDatabase()).rejects.toThrow("Command clear_database not found");
    fake.answer("cleanup_missing_items", 3);
    await expect(BackendApi.cleanupMissingItems()).resolves.toBe(3);
  });

  it("a subscription that cannot be made yields a no-op unsubscribe", async () => {
    const fake = installFakeTransport();
    fake.answer("plugin:event|listen", () => {
      throw new Error("Command plugin:event|listen not allowed by ACL");
    });
    const off = await BackendApi.onScanProgress(() => {});
    expect(() => off()).not.toThrow();
  });

  it("subscriptions pass the payload alone and stop after unsubscribe", async () => {
    const fake = installFakeTransport();
    const seen: unknown[] = [];
    const off = await BackendApi.onBatchSync((p) => seen.push(p));
    fake.emit("media-items-batch-sync", { created: [], deleted: ["/p/a.png"] });
    off();
    fake.emit("media-items-batch-sync", { created: [], deleted: ["/p/b.png"] });
    expect(seen).toEqual([{ created: [], deleted: ["/p/a.png"] }]);
    expect(fake.argsOf("plugin:event|unlisten")).toEqual([{ event: "media-items-batch-sync", id: 1 }]);
  });
});

describe("toAssetUrl", () => {
  it("outside the shell gives the path itself", () => {
    installFakeTransport();
    expect(toAssetUrl("/p/a b.png")).toBe("/p/a b.png");
    expect(toAssetUrl("")).toBe("");
  });

  it.each([
    ["", ""],
    ["/home/u/a.png", "http://127.0.0.1:4321/tok/%2Fhome%2Fu%2Fa.png"],
    ["/p/my file #1.png", "http://127.0.0.1:4321/tok/%2Fp%2Fmy%20file%20%231.png"],
    ["/p/画像?.png", "http://127.0.0.1:4321/tok/%2Fp%2F%E7%94%BB%E5%83%8F%3F.png"],
    ["/p/back\\slash:x%.png", "http://127.0.0.1:4321/tok/%2Fp%2Fback%5Cslash%3Ax%25.png"],
  ])("in the shell %j becomes one encoded segment", (path, url) => {
    installFakeTransport({ inShell: true });
    expect(toAssetUrl(path)).toBe(url);
    if (path) expect(decodeURIComponent(url.slice("http://127.0.0.1:4321/tok/".length))).toBe(path);
  });
});
