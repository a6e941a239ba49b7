"""Figures of the window shell, printed (run with -s):

    tests/e2e/run build/release-bench/tessary bench/bench_shell.py -s -q

- start to first paint with a 100,000-item catalog, as the X server shows it
  (tessary-xscreen: the program's start to the page's sidebar on the
  screen), beside the first frame of a bare WebKitGTK window of the same
  size, the program started without WebDriver;
- get_items of 100,000 items through the page's own bridge, from its call to
  the parsed objects, beside the same bytes fetched from the same scheme and
  parsed (JSON.parse of the text, and the response's own parse), and beside
  the test host answering the same call on the same catalog in the same run;
  the web process's memory after it;
- a 1,000-item "media-items-batch-sync" event from the emit to the page's
  listener.

The catalog comes from a real scan (by the test host) of 100,000 small PNGs
generated under the run's temporary folder. TESSARY_TEST_HOST names the
host; by default it lies beside the tessary binary."""
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import conftest  # noqa: E402
import fixtures  # noqa: E402
import screen  # noqa: E402

ITEMS = 100_000
HOST = os.environ.get("TESSARY_TEST_HOST") or str(pathlib.Path(conftest.TESSARY).with_name("tessary-test-host"))
FILTER = {"query": None, "folder_path": None, "media_type": None, "media_types": None, "extensions": None,
          "only_favorites": False, "only_with_metadata": False, "only_without_metadata": False,
          "sort_by": "date_desc", "limit": ITEMS, "offset": 0}

# The same bytes as the page's full list, fetched from the same scheme and
# parsed by JSON.parse of the text or by the response itself.
FLOOR_GET_ITEMS_JS = """
const [filter, how, done] = arguments;
const t0 = performance.now();
fetch("tessary://localhost/ipc/get_items", {method: "POST", body: JSON.stringify({filter})})
  .then((r) => how === "text" ? r.text().then(JSON.parse) : r.json())
  .then((items) => { window.__benchItems = items; done([performance.now() - t0, items.length]); },
        (e) => done(String(e)));
"""

# The page's own load of the full list, started the way a finished scan
# starts it (a "scan-progress" report of the end): from the bridge's request
# to the parsed objects, whichever way the page parses them.
PAGE_GET_ITEMS_JS = """
const [done] = arguments;
const fetchBefore = window.fetch, parseBefore = JSON.parse;
let t0 = null, end = null, length = null;
const finish = (items) => {
  if (end !== null) return;
  end = performance.now();
  length = items.length;
  window.fetch = fetchBefore;
  JSON.parse = parseBefore;
  done([end - t0, length]);
};
window.fetch = function (url, init) {
  const answer = fetchBefore.call(this, url, init);
  if (!String(url).endsWith("/ipc/get_items") || !String(init && init.body).includes('"limit":100000')) return answer;
  t0 = performance.now();
  return answer.then((r) => {
    const json = r.json.bind(r);
    r.json = () => json().then((v) => { finish(v); return v; });
    return r;
  });
};
JSON.parse = function (text, ...rest) {
  const v = parseBefore.call(this, text, ...rest);
  if (t0 !== null && Array.isArray(v) && typeof text === "string" && text.length > 1e6) finish(v);
  return v;
};
fetchBefore("tessary://localhost/ipc/plugin%3Aevent%7Cemit", {method: "POST",
    body: JSON.stringify({event: "scan-progress", payload: {current: 1, total: 1, current_file: ""}})});
"""

BATCH_JS = """
const [count, name, done] = arguments;
const created = window.__benchItems.slice(0, count);
const pageDispatch = window.__tessaryEvent;
let t0 = 0;
const eventName = name;
window.__tessaryEvent = (name, payload) => {
  const arrived = performance.now();
  if (pageDispatch) pageDispatch(name, payload);
  if (name === eventName) {
    window.__tessaryEvent = pageDispatch;
    done([arrived - t0, performance.now() - t0, payload.length]);
  }
};
fetch("tessary://localhost/ipc/plugin%3Aevent%7Clisten", {method: "POST",
    body: JSON.stringify({event: eventName})}).then(() => {
  t0 = performance.now();
  fetch("tessary://localhost/ipc/plugin%3Aevent%7Cemit", {method: "POST",
      body: JSON.stringify({event: eventName, payload: {created, deleted: []}})});
});
"""


def make_catalog(root, data_dir):
    png = fixtures.png_bytes(8, 8)
    for folder in range(ITEMS // 1000):
        d = root / f"batch{folder:03d}"
        d.mkdir(parents=True)
        for i in range(1000):
            (d / f"ComfyUI_{folder:03d}{i:03d}_.png").write_bytes(png)
    with Host(data_dir) as host:
        built = host.call("scan_folder", {"folderPath": str(root)}, timeout=600)[1]
    assert built == ITEMS, built


class Host:
    def __init__(self, data_dir):
        self.p = subprocess.Popen([HOST, "--data-dir", str(data_dir)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, bufsize=1 << 20)
        self.next_id = 1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.p.stdin.close()
        self.p.wait(timeout=60)

    def call(self, cmd, args, timeout=120):
        """(seconds to the whole answer line, parsed result)."""
        rid = self.next_id
        self.next_id += 1
        line = json.dumps({"id": rid, "cmd": cmd, "args": args}).encode() + b"\n"
        t0 = time.perf_counter()
        self.p.stdin.write(line)
        self.p.stdin.flush()
        while True:
            answer = self.p.stdout.readline()
            if not answer:
                raise AssertionError("the host ended")
            if answer.startswith(b'{"id":%d,' % rid):
                elapsed = time.perf_counter() - t0
                value = json.loads(answer)
                assert "ok" in value, value
                return elapsed, value["ok"]


def report(name, value, unit, goal=""):
    print(f"  {name:<58} {value:10.1f} {unit:<4} {goal}")


def test_shell_figures(tmp_path):
    data_dir = tmp_path / "data"
    data_dir.mkdir()
    t = time.perf_counter()
    make_catalog(tmp_path / "files", data_dir)
    print(f"\n== window shell, {ITEMS:,} items (catalog built in {time.perf_counter() - t:.1f} s)")

    with Host(data_dir) as host:
        host_runs = [host.call("get_items", {"filter": FILTER})[0] * 1000 for _ in range(5)]

    # The page's sidebar (its empty #202020 stretch above the footer) on the
    # screen; the bare window draws the same colour in the same place.
    sidebar_probe = [("first_paint", (196, 620, 40, 40), "is=202020", 0.9)]
    paints = [screen.first_frames([conftest.TESSARY, "--data-dir", data_dir], "Tessary", sidebar_probe,
                                  log=conftest.ARTIFACTS / "bench-shell-start.log")["first_paint_ms"]
              for _ in range(5)]
    reference = [screen.first_frames([screen.tool("tessary-reference-window")], "Reference",
                                     sidebar_probe)["first_paint_ms"] for _ in range(5)]

    page_runs, floor_text, floor_json, batches, memory = [], [], [], [], None
    driver = conftest.start_driver(data_dir, tmp_path / "answers")
    try:
        conftest.wait_page_ready(driver)
        watch = screen.WebProcessWatch(data_dir)
        driver.set_script_timeout(120)
        # The page's own start-up loads the 100,000 items too: let it finish.
        time.sleep(5)
        for _ in range(5):
            ms, n = driver.execute_async_script(PAGE_GET_ITEMS_JS)
            assert n == ITEMS
            page_runs.append(ms)
            time.sleep(1)  # the gallery lays the new list out
            for how, runs in (("text", floor_text), ("json", floor_json)):
                ms, n = driver.execute_async_script(FLOOR_GET_ITEMS_JS, FILTER, how)
                assert n == ITEMS
                runs.append(ms)
        watch.check("the get_items runs")
        memory = (screen.memory_kib(watch.pid) / 1024, screen.memory_kib(watch.pid, "VmHWM") / 1024)
        # Under a name of its own: the delivery alone, not what the
        # page's gallery then does with 1,000 new items.
        for _ in range(5):
            batches.append(driver.execute_async_script(BATCH_JS, 1000, "bench-batch"))
        watch.check("the batch events")
    finally:
        try:
            driver.quit()  # the program ends as its window closes
        except Exception:
            pass

    host_ms, page_ms = statistics.median(host_runs), statistics.median(page_runs)
    text_ms, json_ms = statistics.median(floor_text), statistics.median(floor_json)
    report("start to first paint, on the screen (median of 5)", statistics.median(paints), "ms", "goal < 1000")
    report("  a bare WebKitGTK window's first frame (median of 5)", statistics.median(reference), "ms")
    report("  tessary / bare window", statistics.median(paints) / statistics.median(reference), "x", "goal <= 1.5")
    report("get_items 100,000: test host, request to answer (median of 5)", host_ms, "ms")
    report("get_items 100,000: the page's bridge, call to parsed objects (median of 5)", page_ms, "ms")
    report("get_items 100,000: same bytes, fetch + JSON.parse of the text", text_ms, "ms")
    report("get_items 100,000: same bytes, fetch + the response's own parse", json_ms, "ms")
    report("  page / fetch + JSON.parse", page_ms / text_ms, "x", "goal <= 1.3")
    report("  page / host", page_ms / host_ms, "x")
    if memory:
        report("web process memory after it: resident", memory[0], "MiB")
        report("web process memory after it: peak resident", memory[1], "MiB")
    arrive = statistics.median(b[0] for b in batches)
    handled = statistics.median(b[1] for b in batches)
    report(f"batch event, 1,000 items ({batches[0][2] / 1e6:.2f} MB): emit to listener", arrive, "ms", "goal < 50")
    report("  ... and through the handlers", handled, "ms")
