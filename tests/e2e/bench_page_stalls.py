"""Stalls of the page in the real program (not part of the test run):

    tests/e2e/run build/.../tessary bench_page_stalls.py -s

The longest time the page's script thread was busy, measured as the longest
gap between animation frames and between zero-delay timers (WebKitGTK has no
long-task observer), in three cases:
1. opening the viewer on a picture whose prompt is 1.1 MB of text (and, for
   comparison, on the same picture with a one-line prompt);
2. opening it on a picture with 5,000 LoRAs;
3. a burst of 20,000 new files in a watched folder whose 20,000 files the
   gallery shows, reaching the page as "media-items-batch-sync" events of up
   to 250 items, with the number of extension-count requests the page sent
   on the way (each a pass over the catalogue).
The goal is no gap over 100 ms. Figures are printed and written to
$E2E_ARTIFACTS/bench-page-stalls.json."""
import json
import pathlib
import time

from selenium.webdriver.common.by import By

import fixtures
from catalog import item_id, show_folder
from conftest import ARTIFACTS

RESULTS = {}

# Two monitors: the frame loop (a frame the page could not draw) and a chain of
# zero-delay timers (a task that held the thread between frames too).
MONITOR_JS = """
const m = window.__stalls = {frame: 0, timer: 0, stop: false};
let lastFrame = performance.now(), lastTimer = performance.now();
const frame = (t) => { m.frame = Math.max(m.frame, t - lastFrame); lastFrame = t; if (!m.stop) requestAnimationFrame(frame); };
const timer = () => { const t = performance.now(); m.timer = Math.max(m.timer, t - lastTimer); lastTimer = t; if (!m.stop) setTimeout(timer, 0); };
requestAnimationFrame(frame);
setTimeout(timer, 0);
"""


def start_monitor(app):
    app.driver.execute_script(MONITOR_JS)
    app.next_frames(3)
    app.driver.execute_script("window.__stalls.frame = 0; window.__stalls.timer = 0;")


def stop_monitor(app):
    got = app.driver.execute_script("window.__stalls.stop = true; return window.__stalls")
    return {"longest_frame_gap_ms": round(got["frame"]), "longest_timer_gap_ms": round(got["timer"])}


def report(name, figures):
    RESULTS[name] = figures
    print(f"\n{name}: {json.dumps(figures)}")
    (pathlib.Path(ARTIFACTS) / "bench-page-stalls.json").write_text(json.dumps(RESULTS, indent=2))


def open_and_measure(app, path, ready_css):
    start_monitor(app)
    t0 = time.monotonic()
    app.driver.find_element(By.CSS_SELECTOR, f'[data-testid=media-tile][data-item-id="{item_id(path)}"]').click()
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ready_css), timeout=60, what=ready_css)
    shown_s = time.monotonic() - t0
    app.next_frames(3)
    time.sleep(1)
    return {"shown_s": round(shown_s, 2), **stop_monitor(app)}


def words(n_bytes):
    text, size = [], 0
    while size < n_bytes:
        text.append(f"detailed scenery {len(text)}")
        size += len(text[-1]) + 2
    return ", ".join(text)


def test_bench_open_a_huge_prompt(app, tmp_path):
    folder = tmp_path / "huge"
    folder.mkdir()
    prompt = words(1_100_000)
    params = f"{prompt}\nNegative prompt: blurry\nSteps: 20, Sampler: Euler a, CFG scale: 7, Seed: 1, Size: 8x8"
    picture = folder / "huge-prompt.png"
    picture.write_bytes(fixtures.png_bytes(8, 8, [("parameters", params)], seed=1))
    # The same picture with a prompt of one line: what opening the viewer costs anyway.
    plain = folder / "short-prompt.png"
    plain.write_bytes(fixtures.png_bytes(8, 8, [("parameters", params.replace(prompt, "a castle"))], seed=1))
    show_folder(app, folder, settle_s=1)
    # The short one first: the first opening of the viewer also pays for what is new to the engine.
    report("open_short_prompt_first", open_and_measure(app, plain, ".meta-prompt--positive"))
    app.driver.find_element(By.CSS_SELECTOR, '[title="ギャラリーに戻る (Esc)"]').click()
    time.sleep(1)
    report("open_1_1_mb_prompt", {"prompt_bytes": len(prompt), **open_and_measure(app, picture, ".meta-prompt--positive")})


def test_bench_open_5000_loras(app, tmp_path):
    folder = tmp_path / "loras"
    folder.mkdir()
    # A ComfyUI graph: checkpoint, a chain of 5,000 LoRA loaders, the sampler.
    graph = {"4": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": "base.safetensors"}}}
    previous = "4"
    for i in range(5000):
        graph[f"l{i}"] = {"class_type": "LoraLoader", "inputs": {
            "lora_name": f"style_{i:04d}.safetensors", "strength_model": 0.5, "strength_clip": 1.0,
            "model": [previous, 0], "clip": [previous, 1]}}
        previous = f"l{i}"
    graph["6"] = {"class_type": "CLIPTextEncode", "inputs": {"text": "a castle", "clip": [previous, 1]}}
    graph["3"] = {"class_type": "KSampler", "inputs": {"seed": 1, "steps": 20, "cfg": 7.0, "sampler_name": "euler",
                                                       "model": [previous, 0], "positive": ["6", 0], "negative": ["6", 0]}}
    picture = folder / "many-loras.png"
    picture.write_bytes(fixtures.png_bytes(8, 8, [("prompt", json.dumps(graph))], seed=2))
    show_folder(app, folder, settle_s=1)
    report("open_5000_loras", open_and_measure(app, picture, ".meta-loras"))


# Counts the page's requests of one command from now on, in window.__benchRequests.
COUNT_REQUESTS_JS = """
const [command] = arguments;
const fetchBefore = window.fetch;
window.__benchRequests = 0;
window.fetch = function (url, init) {
  if (String(url).endsWith("/ipc/" + command)) window.__benchRequests++;
  return fetchBefore.call(this, url, init);
};
"""


def shown_count(app):
    """The gallery header's count of items."""
    text = app.driver.execute_script("const c = document.querySelector('[data-testid=gallery-count]'); return c && c.textContent")
    digits = "".join(ch for ch in (text or "") if ch.isdigit())
    return int(digits) if digits else 0


def test_bench_burst_of_20000_files(app, tmp_path):
    # A library of 20,000 shown, then as many again arriving.
    folder = tmp_path / "burst"
    (folder / "library").mkdir(parents=True)
    shown = fixtures.png_bytes(8, 8, seed=3)
    for i in range(20_000):
        (folder / "library" / f"shown-{i:05d}.png").write_bytes(shown)
    show_folder(app, folder, settle_s=1)
    app.wait_for(lambda: shown_count(app) == 20_000, timeout=60, what="the library")
    start_monitor(app)
    app.driver.execute_script(COUNT_REQUESTS_JS, "get_extension_counts")
    png = fixtures.png_bytes(8, 8, seed=4)
    t0 = time.monotonic()
    for i in range(20_000):
        (folder / f"burst-{i:05d}.png").write_bytes(png)
    written_s = time.monotonic() - t0
    # Read from the header, not by recording the events: a recorder would parse
    # and keep every payload, and its own work would count as the page's.
    app.wait_for(lambda: shown_count(app) >= 40_000, timeout=240, interval=0.5, what="20,000 files to arrive")
    arrived_s = time.monotonic() - t0
    app.next_frames(3)
    time.sleep(1)
    stalls = stop_monitor(app)
    # The counts are asked for once the catalogue has been still for a while.
    time.sleep(2)
    report("burst_20000_files", {"written_s": round(written_s, 1), "arrived_s": round(arrived_s, 1),
                                 "shown": shown_count(app),
                                 "extension_count_requests": app.driver.execute_script("return window.__benchRequests"),
                                 **stalls})
