"""The gallery in the real window, measured by what the X server shows
(tessary-xscreen) rather than by the page's own animation-frame callbacks:

- start to first paint, first tiles and first pictures with a 100,000-item
  catalogue, the program started without WebDriver, beside the first frame of
  a bare WebKitGTK window of the same size (tessary-reference-window), warm
  and cold;
- the frames shown while the gallery scrolls 240 px a frame, per layout,
  beside a bare page of 300 absolutely placed pictures in the same window;
- the web process's peak and settled resident memory while scrolling 2,000
  pictures of 1024 x 1536 (about 3.9 MB each).

Runs inside the end-to-end session:

    tests/e2e/run build/release-bench/tessary "$PWD/bench/page/gallery_window.py" -s

TESSARY_BENCH_BINARIES="before=/path/tessary,after=/path/tessary" measures
several builds side by side in one run (the tools come from the first one's
build, or $TESSARY_BENCH_TOOLS), their starts taken in turn;
TESSARY_BENCH_MODES picks among default, disable_gpu and force_gpu
(TESSARY_FORCE_GPU=1); TESSARY_BENCH_STARTS_ONLY=1 leaves the scrolling out.
With default settings the starts are measured warm and cold (fresh HOME and
XDG folders: the web engine's profile and caches and the shader cache
empty), with the CPU time their processes had used by then. Figures are printed; a test
fails only when a web process died (it is not retried) or the screen never
showed what was awaited."""
import json
import os
import pathlib
import statistics
import struct
import sys
import threading
import time
import zlib
from urllib.parse import quote

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))

import conftest  # noqa: E402
import screen  # noqa: E402
from conftest import App, start_driver, wait_page_ready  # noqa: E402

TILE = "[data-testid='media-tile']"
SCROLLER = "[data-testid='gallery-scroll']"
LIBRARY = 100_000
PICTURES = 2_000
STARTS = 5
TITLE = "Tessary"
# Colours of the page's frame: the sidebar, the gallery's ground and the
# window's, a tile before its picture.
SIDEBAR, GALLERY, WINDOW, TILE_GROUND = "202020", "191919", "1c1c1c", "222222"


def binaries():
    spec = os.environ.get("TESSARY_BENCH_BINARIES")
    if not spec:
        return [("this", conftest.TESSARY)]
    return [tuple(part.split("=", 1)) for part in spec.split(",")]


def modes():
    return os.environ.get("TESSARY_BENCH_MODES", "default,disable_gpu,force_gpu").split(",")


def png(width, height, seed, noise=0.0):
    """An RGB PNG: rows that are shifted copies of one pattern, and `noise` of
    each row random bytes (so that the file compresses like a real picture)."""
    span = width * 3
    pattern = bytes((i * 7 + (i // span) * 13 + seed * 29) % 256 for i in range(span * 2))
    noisy = int(span * noise)
    random = os.urandom(noisy * 64) if noisy else b""
    rows = []
    for y in range(height):
        row = pattern[(y * 5) % span:(y * 5) % span + span]
        if noisy:
            off = (y % 64) * noisy
            row = random[off:off + noisy] + row[noisy:]
        rows.append(b"\0" + row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def linked_folder(root, count, sources, per_folder=1000):
    """`count` hard links spread over sub-folders, cycling through the source files, dated a minute apart."""
    root.mkdir(parents=True, exist_ok=True)
    base = time.time() - count * 60
    paths = []
    for i in range(count):
        folder = root / f"batch{i // per_folder:03d}"
        if i % per_folder == 0:
            folder.mkdir(exist_ok=True)
        path = folder / f"img_{i:06d}.png"
        os.link(sources[i % len(sources)], path)
        os.utime(path, (base + i * 60, base + i * 60))
        paths.append(path)
    return paths


def write_settings(data_dir, mode, layout="Tile"):
    path = data_dir / "settings.json"
    settings = json.loads(path.read_text()) if path.exists() else {
        "is_sidebar_open": True, "layout_mode": "Tile", "grid_size": "medium", "sort_by": "date_desc"}
    settings["disable_gpu"] = mode == "disable_gpu"
    settings["layout_mode"] = layout
    # Every start at the same size, wherever the last one ended.
    for key in ("window_x", "window_y", "window_width", "window_height", "is_maximized"):
        settings.pop(key, None)
    path.write_text(json.dumps(settings, indent=2))


def environment(mode):
    env = dict(os.environ)
    env.pop("TESSARY_FORCE_GPU", None)
    if mode == "force_gpu":
        env["TESSARY_FORCE_GPU"] = "1"
    return env


class Session:
    """One program under WebDriver, with its web process watched."""

    def __init__(self, binary, data_dir, answers, mode):
        conftest.TESSARY = binary
        os.environ.pop("TESSARY_FORCE_GPU", None)
        if mode == "force_gpu":
            os.environ["TESSARY_FORCE_GPU"] = "1"
        self.app = App(start_driver(data_dir, answers), data_dir, answers)
        os.environ.pop("TESSARY_FORCE_GPU", None)
        self.app.driver.set_script_timeout(900)
        wait_page_ready(self.app.driver)
        self.program = screen.program_pid(data_dir, parent=self.app.driver.service.process.pid)
        self.watch = screen.WebProcessWatch(data_dir, self.program)

    def js(self, script, *args):
        return self.app.driver.execute_script(script, *args)

    def rect(self, selector):
        return self.js("const b = document.querySelector(arguments[0]).getBoundingClientRect();"
                       "return [b.left, b.top, b.width, b.height];", selector)

    def wait_count(self, n, timeout=120):
        self.app.wait_for(lambda: (self.js("return document.querySelector(\"[data-testid='gallery-count']\")"
                                           "?.textContent") or "").replace(",", "") == f"{n} 件",
                          timeout=timeout, what=f"{n} items listed")

    def run(self, script, *args, during):
        """An asynchronous script; a web process that died on the way fails the measurement at once."""
        try:
            got = self.app.driver.execute_async_script(script, *args)
        except Exception as e:
            self.watch.check(during)
            raise AssertionError(f"{during}: {e}") from None
        self.watch.check(during)
        return got

    def close(self):
        try:
            self.app.driver.quit()
        except Exception:
            pass
        if self.program:
            screen.end_program(self.program)


def report(name, value):
    print(f"BENCH {name}: {json.dumps(value)}", flush=True)


# Scrolls the gallery (or any scroller) by a fixed step each animation frame;
# the frames shown are counted on the X server meanwhile. The callbacks' own
# gaps come back too, for comparison.
SCROLL_JS = """
const [selector, tile, step, maxFrames, done] = arguments;
const el = document.querySelector(selector);
const stamps = [];
let most = 0, frames = 0;
el.scrollTop = 0;
const finish = () => {
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
  const at = (q) => gaps.length ? Math.round(gaps[Math.round(q * (gaps.length - 1))] * 10) / 10 : null;
  done({tiles_max: most, callbacks: gaps.length, callback_p95_ms: at(0.95),
        scroll_ms: Math.round(stamps[stamps.length - 1] - stamps[0])});
};
const tick = (t) => {
  stamps.push(t);
  most = Math.max(most, document.querySelectorAll(tile).length);
  if (el.scrollTop >= el.scrollHeight - el.clientHeight - 1 || ++frames >= maxFrames) return finish();
  el.scrollTop += step;
  requestAnimationFrame(tick);
};
requestAnimationFrame(() => requestAnimationFrame(tick));
"""

# Replaces the page by a bare scroller in the gallery's place holding 300
# absolutely placed pictures of the gallery's cell size.
BARE_PAGE_JS = """
const [urls, box, cell] = arguments;
const scroller = document.createElement("div");
scroller.id = "bare";
scroller.style.cssText = `position:fixed;left:${box[0]}px;top:${box[1]}px;width:${box[2]}px;height:${box[3]}px;` +
  "overflow-y:auto;background:#191919";
const canvas = document.createElement("div");
const columns = Math.max(1, Math.floor((box[2] - 10) / (cell + 10)));
canvas.style.cssText = `position:relative;height:${10 + Math.ceil(urls.length / columns) * (cell + 10)}px`;
urls.forEach((url, i) => {
  const img = document.createElement("img");
  img.src = url;
  img.style.cssText = `position:absolute;left:${10 + (i % columns) * (cell + 10)}px;` +
    `top:${10 + Math.floor(i / columns) * (cell + 10)}px;width:${cell}px;height:${cell}px;object-fit:cover`;
  img.dataset.testid = "media-tile";
  canvas.appendChild(img);
});
scroller.appendChild(canvas);
document.body.replaceChildren(scroller);
"""

LAYOUTS = (("Tile", "Tile レイアウト（均等正方形）"), ("Masonry", "Masonry レイアウト（縦並びピン留め）"),
           ("River", "River レイアウト（行揃え）"))


def scroll_figures(s, selector, box, step, max_frames, during):
    with screen.Frames(TITLE, box) as frames:
        page = s.run(SCROLL_JS, selector, TILE, step, max_frames, during=during)
    return {**frames.figures(), **page}


def test_gallery_with_100000_items(tmp_path):
    sources = []
    for i in range(8):
        p = tmp_path / f"source{i}.png"
        p.write_bytes(png(96, 144, i))
        sources.append(p)
    paths = linked_folder(tmp_path / "library", LIBRARY, sources)
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    answers = tmp_path / "answers"
    runs = binaries()

    # The catalogue, and where the frame and the first tile lie in the window.
    write_settings(data_dir, "disable_gpu")
    s = Session(runs[0][1], data_dir, answers, "disable_gpu")
    t0 = time.monotonic()
    assert s.app.invoke("scan_folder", {"folderPath": str(tmp_path / "library")}) == LIBRARY
    report("scan_folder of 100,000 files (s)", round(time.monotonic() - t0, 1))
    s.app.driver.refresh()
    wait_page_ready(s.app.driver)
    s.wait_count(LIBRARY)
    sidebar = s.rect("[data-testid='sidebar']")
    tile = s.rect(TILE)
    s.close()
    # The sidebar's empty stretch above its footer; the bare window draws the
    # same colour there.
    paint_probe = (sidebar[0] + sidebar[2] - 60, sidebar[1] + sidebar[3] - 180, 40, 40)
    tile_probe = (tile[0] + 8, tile[1] + tile[3] / 2 - 10, 24, 20)
    probes = [("first_paint", paint_probe, f"is={SIDEBAR}", 0.9),
              ("first_tiles", tile_probe, f"not={GALLERY},{WINDOW}", 0.9),
              ("first_pictures", tile_probe, f"not={GALLERY},{WINDOW},{TILE_GROUND}", 0.9)]
    media_base_paths = paths[:300]

    failures = []
    for mode in modes():
        starts(runs, data_dir, probes, mode)
        if mode == "default":
            starts(runs, data_dir, probes, mode, cold=True, parent=tmp_path / "cold")
        if os.environ.get("TESSARY_BENCH_STARTS_ONLY"):
            continue
        for name, binary in runs:
            try:
                measure_scrolling(name, binary, data_dir, answers, mode, media_base_paths)
            except screen.WebProcessDied as e:
                report(f"[{name} {mode}] WEB PROCESS DIED", str(e))
                failures.append(f"{name} {mode}: {e}")
    assert not failures, failures


def fresh_home(parent, n):
    """HOME and XDG folders that no program has used: the web engine's profile,
    caches and the GL shader cache all start empty."""
    home = parent / f"home{n}"
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
               XDG_CACHE_HOME=str(home / ".cache"), XDG_CONFIG_HOME=str(home / ".config"))
    for key in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        pathlib.Path(env[key]).mkdir(parents=True)
    return env


def starts(runs, data_dir, probes, mode, cold=False, parent=None):
    """STARTS starts of each binary, taken in turn (so that a change in the machine's load
    falls on all of them alike), beside the reference window's, which is started in the
    same rounds. Cold starts get fresh HOME and XDG folders each."""
    write_settings(data_dir, mode)
    refs = ([("reference window", []), ("reference window --cpu", ["--cpu"])]
            if mode == "default" else [])
    got = {name: [] for name, _ in refs + runs}
    for n in range(STARTS):
        for name, extra in refs:
            env = fresh_home(parent, f"{n}-ref{len(extra)}") if cold else None
            got[name].append(screen.first_frames([screen.tool("tessary-reference-window")] + extra, "Reference",
                                                 probes[:1], env=env))
        for name, binary in runs:
            env = environment(mode)
            if cold:
                env.update({k: v for k, v in fresh_home(parent, f"{n}-{name}").items() if k.startswith(("HOME", "XDG"))})
            got[name].append(screen.first_frames([binary, "--data-dir", data_dir], TITLE, probes, env=env,
                                                 log=conftest.ARTIFACTS / f"start-{name}-{mode}.log"))
    kind = "cold start" if cold else "start"
    for name, _ in refs:
        report(f"{name}: {kind} to first frame (ms)", sorted(g["first_paint_ms"] for g in got[name]))
        report(f"{name}: {kind}, CPU time of its processes by then (ms)", sorted(g["cpu_ms"] for g in got[name]))
    for name, _ in runs:
        for key, label in (("first_paint_ms", "to first paint"), ("first_tiles_ms", "to first tiles"),
                           ("first_pictures_ms", "to first pictures"),
                           ("cpu_ms", "CPU time of its processes by then")):
            values = sorted(g[key] for g in got[name] if g.get(key) is not None)
            report(f"[{name} {mode}] {kind} {label} (ms, median of {STARTS})",
                   {"median": round(statistics.median(values)) if values else None, "all": values})


def measure_scrolling(name, binary, data_dir, answers, mode, bare_paths):
    write_settings(data_dir, mode)
    s = Session(binary, data_dir, answers, mode)
    try:
        s.wait_count(LIBRARY)
        box = s.rect(SCROLLER)
        cell = s.rect(TILE)[2]
        for layout, title in LAYOUTS:
            s.app.driver.find_element("css selector", f"button[title='{title}']").click()
            s.app.next_frames(3)
            report(f"[{name} {mode}] {layout}: 240 px a frame, frames shown (goal p95 < 33 ms)",
                   scroll_figures(s, SCROLLER, box, 240, 400, f"{layout} scrolling"))
        base = s.js("return window.__TESSARY__.mediaBase")
        s.js(BARE_PAGE_JS, [base + quote(str(p), safe="") for p in bare_paths], box, cell)
        time.sleep(2)
        report(f"[{name} {mode}] bare page, 300 pictures: 240 px a frame, frames shown",
               scroll_figures(s, "#bare", box, 240, 400, "the bare page's scrolling"))
    finally:
        s.close()


def test_memory_while_scrolling_2000_pictures(tmp_path):
    sources = []
    for i in range(20):
        p = tmp_path / f"big{i}.png"
        p.write_bytes(png(1024, 1536, i, noise=0.85))
        sources.append(p)
    report("picture file size (MB)", round(sources[0].stat().st_size / 2**20, 2))
    linked_folder(tmp_path / "pictures", PICTURES, sources, per_folder=PICTURES)
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    answers = tmp_path / "answers"
    runs = binaries()
    write_settings(data_dir, "disable_gpu")
    s = Session(runs[0][1], data_dir, answers, "disable_gpu")
    assert s.app.invoke("scan_folder", {"folderPath": str(tmp_path / "pictures")}) == PICTURES
    s.close()

    failures = []
    for mode in modes():
        for name, binary in runs:
            write_settings(data_dir, mode)
            try:
                report(f"[{name} {mode}] 2,000 pictures of 1024x1536 scrolled at 200 px a frame: web process (MiB)",
                       scroll_pictures(binary, data_dir, answers, mode))
            except screen.WebProcessDied as e:
                report(f"[{name} {mode}] WEB PROCESS DIED", str(e))
                failures.append(f"{name} {mode}: {e}")
    assert not failures, failures


def scroll_pictures(binary, data_dir, answers, mode):
    s = Session(binary, data_dir, answers, mode)
    try:
        s.wait_count(PICTURES, timeout=30)
        pid = s.watch.pid
        samples, stop = [], threading.Event()

        def sample():
            while not stop.is_set():
                try:
                    samples.append(screen.memory_kib(pid))
                except OSError:
                    break
                time.sleep(0.1)

        before = screen.memory_kib(pid)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        # Slow enough that the pictures load on the way down.
        with screen.Frames(TITLE, s.rect(SCROLLER)) as frames:
            result = s.run(SCROLL_JS, SCROLLER, TILE, 200, 100000, during="scrolling 2,000 pictures")
        time.sleep(5)
        stop.set()
        sampler.join()
        s.watch.check("the settling after the scroll")
        mib = lambda kib: round(kib / 1024)
        return {"rss_before": mib(before), "rss_peak": mib(max(samples, default=before)),
                "rss_settled_5s": mib(screen.memory_kib(pid)), "hwm": mib(screen.memory_kib(pid, "VmHWM")),
                **frames.figures(), **result}
    finally:
        s.close()
