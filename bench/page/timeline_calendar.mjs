// Timeline markers and calendar counts of 100,000 items, in Node: a list
// sorted by date (the gallery's default) and one sorted by name, whose dates
// jump from item to item.
// Run: node bench/page/timeline_calendar.mjs   (frontend/node_modules must exist)
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "../../frontend");
const require = createRequire(join(frontend, "package.json"));
const esbuild = require("esbuild");

const { outputFiles } = await esbuild.build({
  stdin: {
    contents: `export { buildTimelineModel } from "./src/timeline/timelineModel.ts";
               export { countCalendarDates } from "./src/timeline/calendarModel.ts";`,
    resolveDir: frontend,
    loader: "ts",
  },
  bundle: true,
  write: false,
  format: "esm",
  platform: "node",
});
const { buildTimelineModel, countCalendarDates } = await import(
  "data:text/javascript;base64," + Buffer.from(outputFiles[0].text).toString("base64")
);

// Six years of files, a few hundred a day, newest first; some without a creation time.
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
const now = Date.UTC(2025, 5, 1) / 1000;
const span = 6 * 365 * 86400;
const byDate = Array.from({ length: 100_000 }, (_, i) => {
  const t = Math.round(now - (i / 100_000) * span);
  return rand() < 0.05 ? { created_at: 0, modified_at: t } : { created_at: t, modified_at: t };
});
const byName = byDate.map((x) => ({ x, k: rand() })).sort((a, b) => a.k - b.k).map((e) => e.x);

const RUNS = 25;
function time(fn, list) {
  for (let i = 0; i < 5; i++) fn(list);
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    fn(list);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return { "min ms": times[0].toFixed(2), "median ms": times[RUNS >> 1].toFixed(2), "max ms": times[RUNS - 1].toFixed(2) };
}

const rows = [];
for (const [order, list] of [["by date", byDate], ["by name", byName]]) {
  const model = buildTimelineModel(list);
  rows.push({ work: "timeline markers", order, ...time(buildTimelineModel, list), markers: model.yearMarkers.length + model.monthMarkers.length });
  const counts = countCalendarDates(list);
  rows.push({ work: "calendar counts", order, ...time(countCalendarDates, list), days: counts.dateCounts.size });
}
console.log(`100,000 items, TZ=${Intl.DateTimeFormat().resolvedOptions().timeZone}; goal: under 20 ms each`);
console.table(rows);
