// computeGalleryLayout of 100,000 items in each layout and grid size, and the
// visible-range search beside a pass over every rectangle, in Node.
// Run: node bench/page/gallery_layout.mjs   (frontend/node_modules must exist)
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "../../frontend");
const require = createRequire(join(frontend, "package.json"));
const esbuild = require("esbuild");

const { outputFiles } = await esbuild.build({
  entryPoints: [join(frontend, "src/gallery/layout.ts")],
  bundle: true,
  write: false,
  format: "esm",
  platform: "node",
});
const { computeGalleryLayout, visibleEntries } = await import(
  "data:text/javascript;base64," + Buffer.from(outputFiles[0].text).toString("base64")
);

// A library like a user's: mostly pictures with sizes, some videos, audio and text, some sizes unknown.
let seed = 42;
const rand = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
const hex = () => Array.from({ length: 32 }, () => "0123456789abcdef"[Math.floor(rand() * 16)]).join("");
const SIZES = [[1024, 1536], [1536, 1024], [1024, 1024], [832, 1216], [1920, 1080], [512, 768]];
const items = Array.from({ length: 100_000 }, () => {
  const r = rand();
  const media_type = r < 0.85 ? "image" : r < 0.93 ? "video" : r < 0.97 ? "audio" : "text";
  const known = rand() < 0.9;
  const [width, height] = SIZES[Math.floor(rand() * SIZES.length)];
  return { id: hex(), media_type, width: known ? width : null, height: known ? height : null };
});

// The visible range found by testing every rectangle, as the gallery did
// before it searched: the figure the search is measured against.
function visibleByFullPass(list, { layout }, scrollTop, viewportHeight, overscan) {
  const top = scrollTop - overscan;
  const bottom = scrollTop + viewportHeight + overscan;
  const out = [];
  const n = Math.min(list.length, layout.length);
  for (let i = 0; i < n; i++) {
    const r = layout[i];
    if (r.y + r.height >= top && r.y <= bottom) out.push({ item: list[i], rect: r });
  }
  return out;
}

// Mean ms of one call at 200 scroll offsets spread over the canvas.
function timeVisible(fn, result) {
  const positions = 200;
  const pass = () => {
    for (let i = 0; i < positions; i++) fn(items, result, (i * result.totalHeight) / positions, 900, 800);
  };
  for (let round = 0; round < 3; round++) pass();
  const t0 = performance.now();
  for (let round = 0; round < 5; round++) pass();
  return (performance.now() - t0) / (5 * positions);
}

const RUNS = 25;
const WIDTH = 1600;
const rows = [];
for (const layoutMode of ["Tile", "Masonry", "River"]) {
  for (const gridSize of ["small", "medium", "large"]) {
    for (let i = 0; i < 5; i++) computeGalleryLayout(items, layoutMode, gridSize, WIDTH);
    const times = [];
    let result;
    for (let i = 0; i < RUNS; i++) {
      const t0 = performance.now();
      result = computeGalleryLayout(items, layoutMode, gridSize, WIDTH);
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    const searchMs = timeVisible(visibleEntries, result);
    const passMs = timeVisible(visibleByFullPass, result);
    rows.push({
      layout: layoutMode,
      grid: gridSize,
      "min ms": times[0].toFixed(2),
      "median ms": times[RUNS >> 1].toFixed(2),
      "max ms": times[RUNS - 1].toFixed(2),
      "visible search ms": searchMs.toFixed(4),
      "visible full pass ms": passMs.toFixed(4),
      "canvas px": Math.round(result.totalHeight),
    });
  }
}
console.log(`computeGalleryLayout, ${items.length.toLocaleString()} items, ${WIDTH} px wide, ${RUNS} runs (goal: under 30 ms)`);
console.table(rows);
