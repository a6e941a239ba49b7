"""Viewer benchmarks in the real program (not part of the test run):

    tests/e2e/run build/.../tessary bench_viewer.py -s

1. Opening the viewer on a 4096 x 4096 PNG: from the click on its tile to the
   full picture painted (decoded, then two animation frames), with the same
   picture decoded by a bare Image in the same page as the engine's floor.
2. Holding the right arrow key through 200 pictures: the script time of each
   key press (handler and render), the gaps between the frames the X server
   showed (tessary-xscreen) beside those between animation frames, and the
   web process's resident memory before opening and after closing.

A web process that dies during a measurement fails it at once.

Figures are printed and written to $E2E_ARTIFACTS/bench-viewer.json."""
import json
import os
import pathlib
import statistics
import struct
import subprocess
import time
import zlib
from urllib.parse import quote

from selenium.webdriver.common.by import By

import screen
from catalog import item_id, show_folder
from conftest import ARTIFACTS

RESULTS = {}


def png_file(path, width, height, seed):
    """A PNG that compresses like a rendered picture: a gradient with noisy bands."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    gradient = bytes((x * 255 // width + seed) % 256 for x in range(width) for _ in range(3))
    noise = os.urandom(width * 3 * 64)
    rows = []
    for y in range(height):
        if (y // 64) % 4 == seed % 4:
            off = (y % 64) * width * 3
            rows.append(b"\0" + noise[off:off + width * 3])
        else:
            rows.append(b"\0" + gradient)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b""))


def report(name, figures):
    RESULTS[name] = figures
    print(f"\n{name}: {json.dumps(figures)}")
    (pathlib.Path(ARTIFACTS) / "bench-viewer.json").write_text(json.dumps(RESULTS, indent=2))


OPEN_JS = """
const [id, done] = arguments;
const tile = document.querySelector(`[data-testid=media-tile][data-item-id="${id}"]`);
const t0 = performance.now();
tile.click();
const wait = () => {
  const img = document.querySelector(".media-viewer img");
  if (!img || !img.complete || img.naturalWidth === 0) return requestAnimationFrame(wait);
  img.decode().then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0))),
                    () => done(null));
};
wait();
"""

FLOOR_JS = """
const [url, done] = arguments;
const img = new Image();
img.style.cssText = "position:fixed;inset:0;width:100%;height:100%;object-fit:contain;z-index:99";
const t0 = performance.now();
img.src = url + "?floor=" + Math.random();
document.body.appendChild(img);
img.decode().then(() => requestAnimationFrame(() => requestAnimationFrame(() => {
  const t = performance.now() - t0; img.remove(); done(t); })), () => done(null));
"""


def ms(values):
    return {"min": round(min(values)), "median": round(statistics.median(values)), "max": round(max(values))}


def test_bench_open_large_picture(app, tmp_path):
    folder = tmp_path / "large"
    folder.mkdir()
    picture = folder / "large-4096.png"
    png_file(picture, 4096, 4096, seed=1)
    show_folder(app, folder)
    watch = screen.WebProcessWatch(app.data_dir)
    # Let the tile finish loading, as a user's click would come after it has.
    app.wait_for(lambda: app.driver.execute_script(
        "const i = document.querySelector('[data-testid=media-tile] img'); return i && i.complete && i.naturalWidth > 0"),
        timeout=30, what="the tile's picture")
    opens = []
    for _ in range(5):
        opens.append(app.driver.execute_async_script(OPEN_JS, item_id(picture)))
        app.driver.find_element(By.CSS_SELECTOR, '[title="ギャラリーに戻る (Esc)"]').click()
        time.sleep(0.5)
    base = app.driver.execute_script("return window.__TESSARY__.mediaBase")
    floors = [app.driver.execute_async_script(FLOOR_JS, base + quote(str(picture), safe="")) for _ in range(3)]
    watch.check("the openings of a 4096 x 4096 picture")
    report("open_4096_png_ms", {"file_mb": round(picture.stat().st_size / 2**20, 1), "viewer": ms(opens),
                                "bare_image_uncached": ms(floors), "goal_ms": 300})


HOLD_JS = """
window.__bench = {frames: [], keys: [], stop: false};
let last = performance.now();
const tick = (t) => { __bench.frames.push(t - last); last = t; if (!__bench.stop) requestAnimationFrame(tick); };
requestAnimationFrame(tick);
// Script time of a key press: from the first listener to a microtask queued
// by the last one, which runs after the render the press caused.
let t0 = 0;
window.addEventListener("keydown", () => { t0 = performance.now(); }, {capture: true});
window.addEventListener("keydown", () => { queueMicrotask(() => __bench.keys.push(performance.now() - t0)); });
"""


def test_bench_hold_arrow_through_200_pictures(app, tmp_path):
    folder = tmp_path / "many"
    folder.mkdir()
    for i in range(200):
        png_file(folder / f"pic-{i:03d}.png", 1024, 1024, seed=i)
    show_folder(app, folder)
    watch = screen.WebProcessWatch(app.data_dir)
    time.sleep(2)
    before = screen.memory_kib(watch.pid)
    first = app.driver.find_elements(By.CSS_SELECTOR, "[data-testid=media-tile]")[0]
    first.click()
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer"), what="the viewer")
    time.sleep(1)
    app.driver.execute_script(HOLD_JS)
    position = lambda: app.driver.execute_script(
        "const p = document.querySelector('[data-testid=viewer-position]'); return p && p.textContent")
    # A real held key: the X server repeats it (XTEST into the focused window).
    subprocess.run(["xdotool", "windowactivate", "--sync", str(app.window)], check=True)
    size = app.driver.execute_script("return [window.innerWidth, window.innerHeight]")
    with screen.Frames("Tessary", (0, 0, size[0], size[1])) as shown:
        subprocess.run(["xdotool", "keydown", "Right"], check=True)
        start = time.monotonic()
        try:
            app.wait_for(lambda: position().startswith("200 /"), timeout=60, interval=0.2, what="the last picture")
        finally:
            subprocess.run(["xdotool", "keyup", "Right"], check=True)
        held = time.monotonic() - start
    watch.check("the held arrow key")
    time.sleep(0.5)
    got = app.driver.execute_script("__bench.stop = true; return __bench")
    during = screen.memory_kib(watch.pid)
    app.driver.find_element(By.CSS_SELECTOR, '[title="ギャラリーに戻る (Esc)"]').click()
    time.sleep(5)
    after = screen.memory_kib(watch.pid)
    frames, keys = got["frames"][1:], got["keys"]
    report("hold_arrow_200_pictures", {
        "seconds_held": round(held, 1),
        "key_presses": len(keys),
        "script_ms_per_key": {"median": round(statistics.median(keys), 1), "max": round(max(keys), 1),
                              "over_100": sum(k > 100 for k in keys)},
        "frames_shown": shown.figures(),
        "animation_frame_gap_ms": {"median": round(statistics.median(frames)), "max": round(max(frames)),
                                   "over_100": sum(f > 100 for f in frames), "frames": len(frames)},
        "web_rss_mib": {"before": before // 1024, "holding": during // 1024, "after_close": after // 1024,
                        "after_vs_before_pct": round(100 * (after - before) / before, 1)},
    })
