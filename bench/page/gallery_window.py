"""The gallery in the real window: a 100,000-item catalogue from start to the
first tiles and to the full list, tiles in the DOM and frame times while
scrolling, and the web process's memory while scrolling 2,000 full-size
pictures. Runs inside the end-to-end session:

    tests/e2e/run build/.../tessary "$PWD/bench/page/gallery_window.py" -s

Figures are printed; the goals are in the report lines, no test fails on them."""
import json
import os
import pathlib
import sys
import threading
import time
import zlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))

from conftest import App, start_driver, wait_page_ready  # noqa: E402
from selenium.common.exceptions import JavascriptException, NoSuchWindowException, WebDriverException  # noqa: E402

TILE = "[data-testid='media-tile']"
LIBRARY = 100_000
PICTURES = 2_000


def png(width, height, seed):
    """An RGB PNG whose rows are shifted copies of one pattern: quick to make, a full-size decode to show."""
    span = width * 3
    pattern = bytes((i * 7 + (i // span) * 13 + seed * 29) % 256 for i in range(span * 2))
    raw = b"".join(b"\0" + pattern[(y * 5) % span:(y * 5) % span + span] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def linked_folder(root, count, sources, per_folder=1000):
    """`count` hard links spread over sub-folders, cycling through the source files, dated a minute apart."""
    root.mkdir(parents=True, exist_ok=True)
    base = time.time() - count * 60
    for i in range(count):
        folder = root / f"batch{i // per_folder:03d}"
        if i % per_folder == 0:
            folder.mkdir(exist_ok=True)
        path = folder / f"img_{i:06d}.png"
        os.link(sources[i % len(sources)], path)
        os.utime(path, (base + i * 60, base + i * 60))
    return root


def processes():
    """pid -> (command name, parent pid) of every process."""
    procs = {}
    for d in pathlib.Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            stat = (d / "stat").read_text()
            procs[int(d.name)] = (stat[stat.index("(") + 1:stat.rindex(")")], int(stat[stat.rindex(")") + 2:].split()[1]))
        except (OSError, ValueError):
            continue
    return procs


def tessary_pid(data_dir):
    """The tessary running on this data folder (other sessions may run their own)."""
    for pid, (comm, _) in processes().items():
        if comm != "tessary":
            continue
        try:
            args = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if str(data_dir).encode() in args:
            return pid
    return None


def web_process_pid(shell_pid):
    """The WebKit web process started by that tessary."""
    procs = processes()
    for pid, (comm, _) in procs.items():
        if not comm.startswith("WebKitWebProces"):
            continue
        p = pid
        while p in procs and p > 1:
            p = procs[p][1]
            if p == shell_pid:
                return pid
    return None


def memory_kib(pid, key):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def process_start_epoch_ms(pid):
    ticks = os.sysconf("SC_CLK_TCK")
    stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    start = int(stat[stat.rindex(")") + 2:].split()[19]) / ticks
    btime = next(int(l.split()[1]) for l in pathlib.Path("/proc/stat").read_text().splitlines() if l.startswith("btime"))
    return (btime + start) * 1000


# Watches the page from the moment the session can run a script: when the
# first tile and the full count were seen (one frame after they appeared,
# so they were painted), plus the catalogue requests' timings.
STARTUP_JS = """
const [selector, fullCount, done] = arguments;
const out = {sessionAt: performance.now(), timeOrigin: performance.timeOrigin};
const full = fullCount.toLocaleString() + " 件";
const tick = () => {
  const now = performance.now();
  if (out.firstTiles === undefined && document.querySelector(selector)) out.firstTiles = out.sawTilesAtStart === undefined ? now : now;
  const pill = document.querySelector("[data-testid='gallery-count']");
  if (pill && pill.textContent === full) {
    out.fullList = now;
    out.tilesInDom = document.querySelectorAll(selector).length;
    out.requests = performance.getEntriesByType("resource")
      .filter((e) => e.name.includes("/ipc/get_items"))
      .map((e) => [Math.round(e.startTime), Math.round(e.responseEnd)]);
    return done(out);
  }
  if (now > 60000) return done(out);
  requestAnimationFrame(tick);
};
out.sawTilesAtStart = !!document.querySelector(selector);
requestAnimationFrame(tick);
"""

# Scrolls the gallery by a fixed step each frame and records the frame times
# (requestAnimationFrame stamps) and the most tiles in the DOM at any position.
SCROLL_JS = """
const [selector, step, maxFrames, done] = arguments;
const el = document.querySelector("[data-testid='gallery-scroll']");
const stamps = [];
let most = 0, frames = 0;
const end = () => el.scrollHeight - el.clientHeight;
el.scrollTop = 0;
const finish = () => {
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b);
  const at = (q) => gaps.length ? Math.round(gaps[Math.floor(q * (gaps.length - 1))] * 10) / 10 : null;
  done({tiles_max: most, frames: gaps.length, median_ms: at(0.5), p95_ms: at(0.95), max_ms: at(1), canvas_px: el.scrollHeight});
};
const tick = (t) => {
  stamps.push(t);
  most = Math.max(most, document.querySelectorAll(selector).length);
  if (el.scrollTop >= end() - 1 || ++frames >= maxFrames) return finish();
  el.scrollTop = el.scrollTop + step;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def scroll(app, step, max_frames):
    """One scroll pass; a pass the driver cannot read back is tried once more, and said so."""
    for attempt in range(2):
        try:
            return app.driver.execute_async_script(SCROLL_JS, TILE, step, max_frames)
        except WebDriverException as e:
            age = app.driver.execute_script("return Math.round(performance.now())")
            report("scroll pass not read back", {"error": e.msg, "page_age_ms": age, "attempt": attempt + 1})
    return {}


def open_app(data_dir, answers):
    driver = start_driver(data_dir, answers)
    app = App(driver, data_dir, answers)
    app.driver.set_script_timeout(900)
    return app


def close(app):
    """Ends the session; the program exits at once when its window closes, which the driver may report."""
    try:
        app.driver.quit()
    except Exception:
        pass
    time.sleep(0.5)


def report(name, value):
    print(f"BENCH {name}: {json.dumps(value)}", flush=True)


def test_gallery_with_100000_items(tmp_path):
    sources = []
    for s in range(8):
        p = tmp_path / f"source{s}.png"
        p.write_bytes(png(96, 144, s))
        sources.append(p)
    library = linked_folder(tmp_path / "library", LIBRARY, sources)
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    answers = tmp_path / "answers"

    app = open_app(data_dir, answers)
    wait_page_ready(app.driver)
    t0 = time.monotonic()
    assert app.invoke("scan_folder", {"folderPath": str(library)}) == LIBRARY
    report("scan_folder of 100,000 files (s)", round(time.monotonic() - t0, 1))
    close(app)

    for mode in ("default", "disable_gpu"):
        set_gpu(data_dir, mode == "disable_gpu")
        measure_starts_and_scrolling(data_dir, answers, mode)


def set_gpu(data_dir, disabled):
    path = data_dir / "settings.json"
    settings = json.loads(path.read_text()) if path.exists() else {
        "is_sidebar_open": True, "layout_mode": "Tile", "grid_size": "medium", "sort_by": "date_desc"}
    settings["disable_gpu"] = disabled
    settings["layout_mode"] = "Tile"
    path.write_text(json.dumps(settings, indent=2))


def measure_starts_and_scrolling(data_dir, answers, mode):
    starts = []
    for run in range(3):
        app = open_app(data_dir, answers)
        got = None
        for _ in range(2000):
            try:
                got = app.driver.execute_async_script(STARTUP_JS, TILE, LIBRARY)
                break
            except (NoSuchWindowException, JavascriptException):
                time.sleep(0.005)
        pid = tessary_pid(data_dir)
        got["processStartMs"] = round(process_start_epoch_ms(pid) - got["timeOrigin"]) if pid else None
        starts.append(got)
        if run < 2:
            close(app)

    report(f"[{mode}] page start to first tiles painted (ms, goal < 1500)",
           [round(s["firstTiles"]) for s in starts if not s["sawTilesAtStart"]] or "tiles were up before the session")
    report(f"[{mode}] page start to full list shown (ms, goal < 2500)", [round(s["fullList"]) for s in starts if "fullList" in s])
    report(f"[{mode}] process start to page start (ms)", [-s["processStartMs"] for s in starts if s["processStartMs"] is not None])

    for layout, title in (("Tile", "Tile レイアウト（均等正方形）"), ("Masonry", "Masonry レイアウト（縦並びピン留め）"),
                          ("River", "River レイアウト（行揃え）")):
        app.driver.find_element("css selector", f"button[title='{title}']").click()
        app.next_frames(3)
        height = app.driver.execute_script("return document.querySelector(\"[data-testid='gallery-scroll']\").scrollHeight")
        whole = scroll(app, max(1, height // 600), 100000)
        steady = scroll(app, 240, 400)
        report(f"[{mode}] {layout}: the whole list in 600 frames (tiles < 300)", whole)
        report(f"[{mode}] {layout}: 240 px a frame (goal p95 < 33 ms)", steady)
    close(app)


def test_memory_while_scrolling_2000_pictures(tmp_path):
    sources = []
    for s in range(20):
        p = tmp_path / f"big{s}.png"
        p.write_bytes(png(1024, 1536, s))
        sources.append(p)
    pictures = linked_folder(tmp_path / "pictures", PICTURES, sources, per_folder=PICTURES)
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    answers = tmp_path / "answers"
    app = open_app(data_dir, answers)
    wait_page_ready(app.driver)
    assert app.invoke("scan_folder", {"folderPath": str(pictures)}) == PICTURES
    close(app)

    for mode in ("default", "disable_gpu"):
        set_gpu(data_dir, mode == "disable_gpu")
        app = open_app(data_dir, answers)
        wait_page_ready(app.driver)
        app.wait_for(lambda: app.driver.execute_script(
            "return document.querySelector(\"[data-testid='gallery-count']\")?.textContent === arguments[0].toLocaleString() + ' 件'",
            PICTURES), timeout=30, what="the list")
        pid = web_process_pid(tessary_pid(data_dir))
        assert pid, "no web process found"
        samples = []
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                try:
                    samples.append(memory_kib(pid, "VmRSS"))
                except OSError:
                    break
                time.sleep(0.2)

        before = memory_kib(pid, "VmRSS")
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        # Slow enough that the pictures load on the way down.
        result = scroll(app, 200, 100000)
        time.sleep(2)
        stop.set()
        sampler.join()
        report(f"[{mode}] 2,000 pictures of 1024x1536 scrolled at 200 px a frame: web process (MiB)", {
            "rss_before": round(before / 1024), "rss_peak_sampled": round(max(samples) / 1024),
            "rss_after": round(memory_kib(pid, "VmRSS") / 1024), "hwm": round(memory_kib(pid, "VmHWM") / 1024),
            **result})
        close(app)
