// The palette in index.css against the colours the page writes: a variable
// that is not defined draws nothing (no error anywhere), and a colour written
// twice outside the palette is a second place to keep in step.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const src = join(process.cwd(), "src");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.(css|tsx?)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

const index = readFileSync(join(src, "index.css"), "utf8");
const root = /:root \{([\s\S]*?)\n\}/.exec(index)?.[1] ?? "";
const defined = new Map([...root.matchAll(/^\s*(--[\w-]+):\s*([^;]+);/gm)].map((m) => [m[1], m[2].trim()]));
/** Each source with the palette itself left out. */
const files = sources(src).map((path) => {
  const text = readFileSync(path, "utf8");
  return { name: relative(src, path), text: path.endsWith("index.css") ? text.replace(root, "") : text };
});

/** A colour's red, green and blue, whatever its notation or opacity. */
function rgb(colour: string): string {
  const hex = /^#([0-9a-f]{3,8})$/i.exec(colour)?.[1];
  if (hex) {
    const full = hex.length <= 4 ? [...hex].map((c) => c + c).join("") : hex;
    return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)).join(" ");
  }
  return (colour.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number).join(" ");
}

function colourLiterals(name: string, text: string): string[] {
  const pattern = name.endsWith(".css") ? /#[0-9a-f]{3,8}\b|rgba?\([^)]*\)/gi : /(?<=["'`])(?:#[0-9a-f]{3,8}|rgba?\([^)]*\))(?=["'`])/gi;
  return [...text.matchAll(pattern)].map((m) => m[0]);
}

describe("palette", () => {
  it("defines every variable the page uses", () => {
    const missing = files.flatMap(({ name, text }) =>
      [...text.matchAll(/var\((--[\w-]+)\)/g)].filter((m) => !defined.has(m[1])).map((m) => `${name}: ${m[1]}`),
    );
    expect(defined.size).toBeGreaterThan(20);
    expect(missing).toEqual([]);
  });

  it("holds every colour written in more than one place, and every colour it names", () => {
    const named = new Set([...defined.values()].flatMap((v) => colourLiterals(".css", v)).map(rgb));
    const places = new Map<string, string[]>();
    for (const { name, text } of files) {
      for (const colour of colourLiterals(name, text)) {
        const key = rgb(colour);
        places.set(key, [...(places.get(key) ?? []), `${name}: ${colour}`]);
      }
    }
    const strays = [...places].filter(([key, at]) => at.length > 1 || named.has(key)).flatMap(([, at]) => at);
    expect(strays).toEqual([]);
  });
});
