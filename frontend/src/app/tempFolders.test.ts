import { describe, expect, it } from "vitest";
import { makeItem } from "../test/makeItem";
import { NO_TEMP, withoutTempFolder, withTempFolder } from "./tempFolders";

describe("temporary folders", () => {
  it("one opened again replaces its entry at the end with a new id; its items are flagged temporary", () => {
    let state = withTempFolder(NO_TEMP, "/tmp/drop", [makeItem({ path: "/tmp/drop/a.png" })], 1);
    state = withTempFolder(state, "/home/u/dl/", [], 2);
    state = withTempFolder(state, "/tmp/drop", [makeItem({ path: "/tmp/drop/a.png" }), makeItem({ path: "/tmp/drop/b.png" })], 3);
    expect(state.tempFolders).toEqual([
      // A path ending in "/" has no last segment: its name is the whole path.
      { id: "temp-2", name: "/home/u/dl/", path: "/home/u/dl/", item_count: 0 },
      { id: "temp-3", name: "drop", path: "/tmp/drop", item_count: 2 },
    ]);
    expect(state.tempFolderItems.get("/tmp/drop")!.map((i) => i.is_temp)).toEqual([true, true]);

    const closed = withoutTempFolder(state, "/tmp/drop");
    expect(closed.tempFolders.map((t) => t.path)).toEqual(["/home/u/dl/"]);
    expect([...closed.tempFolderItems.keys()]).toEqual(["/home/u/dl/"]);
    expect(state.tempFolders).toHaveLength(2);
  });
});
