import { describe, expect, it } from "vitest";
import { EMPTY_FILTER, type FilterSnapshot } from "../lib/items";
import { makeItem } from "../test/makeItem";
import type { TempFolder } from "../types";
import { combineBatches, deletedKeys, mergeShownItems, mergeTempFolders } from "./syncMerge";

const f = (over: Partial<FilterSnapshot> = {}): FilterSnapshot => ({ ...EMPTY_FILTER, sortBy: "name_asc", ...over });
const paths = (list: { path: string }[]) => list.map((i) => i.path);

describe("mergeShownItems", () => {
  const a = makeItem({ path: "/p/a.png" });
  const A = makeItem({ path: "/p/A.png" });
  const c = makeItem({ path: "/p/c.png" });

  it("deletes by exact path: /p/A.png leaves, /p/a.png stays", () => {
    const out = mergeShownItems([c, a, A], deletedKeys(["/p/A.png"]), [], f(), []);
    expect(paths(out)).toEqual(["/p/c.png", "/p/a.png"]);
  });

  it("a changed file replaces its copy in place without re-sorting", () => {
    const changed = makeItem({ path: "/p/a.png", file_size: 99 });
    const out = mergeShownItems([c, a], new Set(), [changed], f(), []);
    expect(paths(out)).toEqual(["/p/c.png", "/p/a.png"]);
    expect(out[1].file_size).toBe(99);
  });

  it("a new file that passes joins and the list is re-sorted", () => {
    const b = makeItem({ path: "/p/b.png" });
    expect(paths(mergeShownItems([a, c], new Set(), [b], f(), []))).toEqual(["/p/a.png", "/p/b.png", "/p/c.png"]);
  });

  it("a new file that fails the search leaves the list as it was; a changed one that fails leaves it", () => {
    const list = [a, c];
    const filter = f({ debouncedQuery: "c.png" });
    expect(mergeShownItems(list, new Set(), [makeItem({ path: "/p/new.png" })], filter, [])).toBe(list);
    expect(paths(mergeShownItems([c, a], new Set(), [makeItem({ path: "/p/a.png" })], filter, []))).toEqual(["/p/c.png"]);
  });

  it("items under an open temporary folder arrive flagged", () => {
    const temp: TempFolder[] = [{ id: "temp-1", name: "t", path: "/t/", item_count: 0 }];
    const out = mergeShownItems([], new Set(), [makeItem({ path: "/t/x.png" }), makeItem({ path: "/p/y.png" })], f(), temp);
    expect(out.map((i) => [i.path, i.is_temp === true])).toEqual([["/t/x.png", true], ["/p/y.png", false]]);
  });

  it("an unchanged batch keeps the list's identity", () => {
    const list = [a];
    expect(mergeShownItems(list, deletedKeys(["/q/z.png"]), [], f(), [])).toBe(list);
  });
});

describe("mergeTempFolders", () => {
  const t1: TempFolder = { id: "temp-1", name: "one", path: "/t1", item_count: 2 };
  const t2: TempFolder = { id: "temp-2", name: "two", path: "/t2", item_count: 1 };
  const x = { ...makeItem({ path: "/t1/x.png" }), is_temp: true };
  const y = { ...makeItem({ path: "/t1/y.png" }), is_temp: true };
  const z = { ...makeItem({ path: "/t2/z.png" }), is_temp: true };
  const state = { tempFolders: [t1, t2], tempFolderItems: new Map([["/t1", [x, y]], ["/t2", [z]]]) };

  it("drops deleted items, replaces changed ones in place, appends new ones and recounts only touched folders", () => {
    const changedX = makeItem({ path: "/t1/x.png", file_size: 5 });
    const out = mergeTempFolders(state, deletedKeys(["/t1/y.png"]), [changedX, makeItem({ path: "/t1/new.png" })])!;
    expect(paths(out.tempFolderItems.get("/t1")!)).toEqual(["/t1/x.png", "/t1/new.png"]);
    expect(out.tempFolderItems.get("/t1")!.every((i) => i.is_temp)).toBe(true);
    expect(out.tempFolderItems.get("/t1")![0].file_size).toBe(5);
    expect(out.tempFolders).toEqual([{ ...t1, item_count: 2 }, t2]);
    expect(out.tempFolders[1]).toBe(t2);
    expect(state.tempFolderItems.get("/t1")).toEqual([x, y]);
  });

  it("returns null when no folder changed", () => {
    expect(mergeTempFolders(state, deletedKeys(["/elsewhere/a.png"]), [makeItem({ path: "/p/q.png" })])).toBeNull();
    expect(mergeTempFolders({ tempFolders: [], tempFolderItems: new Map() }, deletedKeys(["/t1/x.png"]), [])).toBeNull();
  });
});

describe("combineBatches", () => {
  const v1 = makeItem({ path: "/p/a.png", file_size: 1 });
  const v2 = makeItem({ path: "/p/a.png", file_size: 2 });
  const b = makeItem({ path: "/p/b.png" });
  const list = [makeItem({ path: "/p/a.png", file_size: 0 }), makeItem({ path: "/p/z.png" })];

  // Merging the combined batch once gives what merging each payload in turn gives.
  it.each([
    ["created, then deleted", [{ created: [b], deleted: [] }, { created: [], deleted: ["/p/b.png"] }]],
    ["deleted, then created again", [{ created: [], deleted: ["/p/a.png"] }, { created: [v2], deleted: [] }]],
    ["changed twice: the last copy wins", [{ created: [v1], deleted: [] }, { created: [v2, b], deleted: [] }]],
    ["a bad payload among good ones", [{ created: [b], deleted: [] }, null, { created: "x", deleted: null }]],
  ])("%s", (_name, payloads) => {
    const one = combineBatches(payloads as never);
    const once = mergeShownItems(list, one.deleted, one.created, f(), []);
    const inTurn = (payloads as { created: unknown; deleted: string[] | null }[]).reduce(
      (shown, p) => mergeShownItems(shown, deletedKeys(p?.deleted), Array.isArray(p?.created) ? p.created : [], f(), []),
      list,
    );
    expect(once.map((i) => [i.path, i.file_size])).toEqual(inTurn.map((i) => [i.path, i.file_size]));
  });
});
