import { afterEach, describe, expect, it, vi } from "vitest";
import { createShellTransport } from "./transport";

function inShell() {
  window.__TESSARY__ = Object.freeze({ mediaBase: "http://127.0.0.1:1/t/", label: "main" });
}

afterEach(() => {
  delete window.__TESSARY__;
  delete window.__tessaryEvent;
  vi.unstubAllGlobals();
});

function stubFetch(answer: (url: string, body: unknown) => Response) {
  const seen: [string, unknown][] = [];
  vi.stubGlobal("fetch", vi.fn(async (url: string, init: RequestInit) => {
    const body = JSON.parse(String(init.body));
    seen.push([url, body]);
    return answer(url, body);
  }));
  return seen;
}

const json = (v: unknown) => new Response(JSON.stringify(v), { status: 200, headers: { "content-type": "application/json" } });

describe("shell transport", () => {
  it("posts the arguments to the encoded command key and reads the JSON answer", async () => {
    inShell();
    const seen = stubFetch(() => json([1, 2]));
    const t = createShellTransport();
    expect(await t.invoke("plugin:window|is_maximized")).toEqual([1, 2]);
    expect(await t.invoke("get_items", { filter: { limit: 1 } })).toEqual([1, 2]);
    expect(seen).toEqual([
      ["tessary://localhost/ipc/plugin%3Awindow%7Cis_maximized", {}],
      ["tessary://localhost/ipc/get_items", { filter: { limit: 1 } }],
    ]);
  });

  it("turns a refusal into an Error with the exact text", async () => {
    inShell();
    stubFetch(() => new Response("Command plugin:window|set_title not allowed by ACL", { status: 400 }));
    await expect(createShellTransport().invoke("plugin:window|set_title")).rejects.toThrow(
      /^Command plugin:window\|set_title not allowed by ACL$/,
    );
  });

  it("outside the shell every call fails without a request", async () => {
    const seen = stubFetch(() => json(null));
    await expect(createShellTransport().invoke("get_items")).rejects.toThrow();
    expect(seen).toEqual([]);
  });

  it("delivers event payloads to each listener once parsed, and unlistens by id", async () => {
    inShell();
    let nextId = 7;
    const seen = stubFetch((url) => json(url.endsWith("listen") ? nextId++ : null));
    const t = createShellTransport();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = await t.listen("scan-progress", (p) => a.push(p));
    await t.listen("scan-progress", (p) => b.push(p));
    const parse = vi.spyOn(JSON, "parse");
    window.__tessaryEvent!("scan-progress", '{"current":1,"total":2,"current_file":"<b>x</b>.png"}');
    expect(parse).toHaveBeenCalledTimes(1);
    window.__tessaryEvent!("window-moved", '{"x":1,"y":2}');
    window.__tessaryEvent!("scan-progress", "not json");
    offA();
    offA();
    window.__tessaryEvent!("scan-progress", '{"current":2,"total":2,"current_file":""}');
    expect(a).toEqual([{ current: 1, total: 2, current_file: "<b>x</b>.png" }]);
    expect(b).toHaveLength(2);
    await Promise.resolve();
    expect(seen.filter(([u]) => u.endsWith("unlisten")).map(([, body]) => body)).toEqual([
      { event: "scan-progress", id: 7 },
    ]);
  });

  it("keeps seeds as their digits in what can carry metadata, and parses every other answer as it comes", async () => {
    inShell();
    const text = '{"seed":18446744073709551615}';
    stubFetch((url) => new Response(url.endsWith("listen") ? "1" : text, { status: 200 }));
    const t = createShellTransport();
    const digits = { seed: "18446744073709551615" };
    const number = { seed: 18446744073709551615 };
    expect(await t.invoke("get_item_metadata", { id: "a" })).toEqual(digits);
    expect(await t.invoke("scan_temp_folder", { folderPath: "/p" })).toEqual(digits);
    expect(await t.invoke("get_items", { filter: {} })).toEqual(number);
    const got: [string, unknown][] = [];
    for (const name of ["media-items-batch-sync", "scan-progress"]) {
      await t.listen(name, (p) => got.push([name, p]));
      window.__tessaryEvent!(name, text);
    }
    expect(got).toEqual([
      ["media-items-batch-sync", digits],
      ["scan-progress", number],
    ]);
  });
});
