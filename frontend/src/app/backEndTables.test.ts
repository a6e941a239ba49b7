// The names and defaults the page shares with the back end, read from the
// back end's own sources: a command, event or default renamed on one side
// fails here instead of failing silently in the program.
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { INITIAL_PERSISTED, persistedFromRecord, settingsRecord } from "./settings";
import { appWindow } from "../shell/appWindow";
import { BackendApi, FALLBACK_SETTINGS } from "../shell/backendApi";
import { confirmAction } from "../shell/confirm";
import { createShellTransport, setTransport } from "../shell/transport";

// Tests run from frontend/; the back end's sources lie beside it.
const backEnd = resolve(process.cwd(), "../src");
const source = (path: string) => readFileSync(join(backEnd, path), "utf8");

function cppSources(dir: string): string[] {
  return readdirSync(join(backEnd, dir), { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return cppSources(path);
    return /\.(cpp|hpp)$/.test(e.name) ? [path] : [];
  });
}

function cppValue(text: string): unknown {
  if (text === "true" || text === "false") return text === "true";
  if (/^"[^"\\]*"$/.test(text)) return text.slice(1, -1);
  if (/^-?\d+(\.\d+)?$/.test(text)) return Number(text);
  throw new Error(`no JSON value for ${text}`);
}

/** `default_app_settings()`: the record's member initialisers, then the function's assignments; an optional left unset is null. */
function backEndDefaults(): Record<string, unknown> {
  const record = /struct AppSettings \{([\s\S]*?)\n\};/.exec(source("settings/settings.hpp"))?.[1] ?? "";
  const defaults: Record<string, unknown> = {};
  for (const [, type, name, init] of record.matchAll(/^\s*([\w:<>]+)\s+(\w+)(?:\s*=\s*(true|false|"[^"]*"|-?[\d.]+))?;\s*$/gm)) {
    if (init !== undefined) defaults[name] = cppValue(init);
    else if (type.startsWith("std::optional<")) defaults[name] = null;
    else throw new Error(`${name} has no default`);
  }
  const body = /AppSettings default_app_settings\(\) \{([\s\S]*?)\n\}/.exec(source("settings/settings.cpp"))?.[1] ?? "";
  for (const [, name, value] of body.matchAll(/^\s*s\.(\w+)\s*=\s*([^;]+);/gm)) {
    if (!(name in defaults)) throw new Error(`${name} is not a field`);
    defaults[name] = cppValue(value.trim());
  }
  return defaults;
}

const pick = (record: Record<string, unknown>, keys: string[]) => Object.fromEntries(keys.map((k) => [k, record[k]]));

describe("settings defaults", () => {
  const defaults = backEndDefaults();

  it("the back end's record has its 17 keys", () => {
    expect(Object.keys(defaults)).toHaveLength(17);
    expect(defaults).toMatchObject({ is_sidebar_open: true, layout_mode: "Tile", window_width: 1280, window_x: null });
  });

  it("the page starts from the back end's defaults and saves its twelve keys in the record's order", () => {
    const saved = settingsRecord(INITIAL_PERSISTED);
    const keys = Object.keys(saved);
    expect(keys).toEqual(Object.keys(defaults).filter((k) => keys.includes(k)));
    expect(saved).toEqual(pick(defaults, keys));
    expect(persistedFromRecord(defaults)).toEqual(INITIAL_PERSISTED);
  });

  it("the fallback of a failed read is the back end's four required defaults", () => {
    expect(FALLBACK_SETTINGS).toEqual(pick(defaults, ["is_sidebar_open", "layout_mode", "grid_size", "sort_by"]));
  });
});

describe("command and event names", () => {
  /** Every key the page's bridge sends and every event it listens to, through the shell transport with `fetch` recording. */
  async function pageNames() {
    const keys = new Set<string>();
    const events = new Set<string>();
    vi.stubGlobal("fetch", async (url: string, init: { body: string }) => {
      const key = decodeURIComponent(url.slice(url.lastIndexOf("/") + 1));
      keys.add(key);
      if (key === "plugin:event|listen") events.add(JSON.parse(init.body).event);
      return new Response("null");
    });
    window.__TESSARY__ = { mediaBase: "", label: "main" };
    const restore = setTransport(createShellTransport());
    try {
      const calls = [...Object.values(BackendApi), ...Object.values(appWindow)] as ((...args: unknown[]) => Promise<unknown>)[];
      for (const call of calls) {
        const answer = await call(["/a"], () => {}).catch(() => undefined);
        if (typeof answer === "function") answer();
      }
      await confirmAction("?");
    } finally {
      restore();
      vi.unstubAllGlobals();
      delete window.__TESSARY__;
    }
    return { keys, events };
  }
  let keys: Set<string>;
  let events: Set<string>;
  beforeAll(async () => {
    ({ keys, events } = await pageNames());
  });

  it("every command the page sends is in the back end's table, which adds only the two performance-log commands", () => {
    const table = [...source("commands/command_table.cpp").matchAll(/^\s*\{"(\w+)", /gm)].map((m) => m[1]);
    const app = [...keys].filter((k) => !k.startsWith("plugin:"));
    expect(app.length).toBeGreaterThan(20);
    expect(table.filter((k) => !app.includes(k)).sort()).toEqual(["get_perf_log_content", "write_perf_log"]);
    expect(app.filter((k) => !table.includes(k))).toEqual([]);
  });

  it("every shell command the page sends is granted to the window", () => {
    const granted = [...source("shell/capability.cpp").matchAll(/\bG\("([^"]+)"\)/g)].map((m) => m[1]);
    const platform = [...keys].filter((k) => k.startsWith("plugin:"));
    expect(platform).toEqual(expect.arrayContaining(["plugin:window|close", "plugin:event|listen", "plugin:dialog|message"]));
    expect(platform.filter((k) => !granted.includes(k))).toEqual([]);
  });

  it("the page listens to exactly the events the back end sends", () => {
    const sent = new Set<string>();
    for (const path of cppSources(".")) {
      for (const line of source(path).split("\n")) {
        if (!/\b(emit|notify_)\(/.test(line)) continue;
        for (const [, name] of line.matchAll(/"([a-z]+(?:-[a-z]+)+)"/g)) sent.add(name);
      }
    }
    expect([...events].sort()).toEqual([...sent].sort());
  });
});
