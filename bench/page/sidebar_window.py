"""The sidebar in the real window on a 100,000-item catalogue: from the click to
the painted list, for the subfolder expansion of a watched folder (100 child
folders with their counts) and for the extension counts that follow a change
of the selected folder. Runs inside the end-to-end session:

    tests/e2e/run build/.../tessary "$PWD/bench/page/sidebar_window.py" -s

Figures are printed with the goal beside them; no test fails on them, but
the test fails when the web process died on the way."""
import os
import pathlib
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))

import fixtures  # noqa: E402
import screen  # noqa: E402
from conftest import App, start_driver, wait_page_ready  # noqa: E402

LIBRARY = 100_000
FOLDERS = 100
RUNS = 7
GOAL_MS = 100

# Notes when the answer of a sidebar command has been read (the page's bridge
# reads every answer with r.json()).
WATCH_ANSWERS_JS = """
if (!window.__benchFetch) {
  window.__benchFetch = window.fetch;
  window.fetch = (url, init) => window.__benchFetch(url, init).then((r) => {
    if (/get_subfolders|get_extension_counts/.test(String(url))) {
      const read = r.json.bind(r);
      r.json = async () => { const v = await read(); window.__answerAt = performance.now(); return v; };
    }
    return r;
  });
}
"""

# Clicks the element, then resolves one frame after the sidebar shows what is
# awaited (the page's policy allows no script made from text): `rows` subfolder
# rows, or the .png extension row reading `png`. Gives [click to answer read,
# answer read to the list painted], in ms.
CLICK_TO_PAINT_JS = """
const [element, want, done] = arguments;
const ready = () => {
  if (want.extRows !== undefined) return document.querySelectorAll(".sb-ext").length === want.extRows;
  if (want.rows !== undefined) return document.querySelectorAll("[data-testid='subfolder-row']").length === want.rows;
  const row = [...document.querySelectorAll(".sb-ext")].find((e) => e.textContent.startsWith(".png"));
  return row !== undefined && row.textContent === want.png;
};
window.__answerAt = undefined;
const t0 = performance.now();
element.click();
const check = () => {
  if (ready()) requestAnimationFrame(() => {
    const painted = performance.now();
    const answered = window.__answerAt ?? painted;
    done([answered - t0, painted - answered]);
  });
  else setTimeout(check, 0);
};
check();
"""


def library(root):
    """LIBRARY hard links of a PNG and a JPEG, alternating, in FOLDERS child folders."""
    sources = root / "sources"
    sources.mkdir(parents=True)
    png = sources / "a.png"
    png.write_bytes(fixtures.png_bytes(16, 16, seed=5))
    jpg = sources / "b.jpg"
    jpg.write_bytes(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9")
    lib = root / "library"
    per = LIBRARY // FOLDERS
    for f in range(FOLDERS):
        folder = lib / f"batch{f:03d}"
        folder.mkdir(parents=True)
        for i in range(per):
            src, ext = (png, "png") if i % 2 == 0 else (jpg, "jpg")
            os.link(src, folder / f"img_{i:05d}.{ext}")
    return lib


def report(name, runs):
    def figures(values):
        values = sorted(values)
        return f"median {statistics.median(values):.1f} ms (min {values[0]:.1f}, max {values[-1]:.1f})"
    print(f"{name}, {len(runs)} runs: answer to painted list {figures([r[1] for r in runs])} (goal < {GOAL_MS} ms); "
          f"click to answer {figures([r[0] for r in runs])}")


def test_sidebar_answers_to_paint(tmp_path):
    lib = library(tmp_path)
    data = tmp_path / "data"
    data.mkdir()
    answers = tmp_path / "answers"
    app = App(start_driver(data, answers), data, answers)
    try:
        wait_page_ready(app.driver)
        t0 = time.monotonic()
        app.invoke("scan_folder", {"folderPath": str(lib)})
        print(f"catalogue of {LIBRARY:,} items built in {time.monotonic() - t0:.1f} s")
        app.driver.refresh()
        wait_page_ready(app.driver)
        js = app.driver.execute_script
        # The count's digit grouping follows the session's locale.
        app.wait_for(lambda: (app.driver.execute_script(
            "return document.querySelector(\"[data-testid='gallery-count']\")?.textContent") or "").replace(",", "")
            == f"{LIBRARY} 件", timeout=60, what="the full list")
        js(WATCH_ANSWERS_JS)
        watch = screen.WebProcessWatch(data)

        # The floor: a change of the sidebar's own state (a kind's extension list), no answer awaited.
        kind = js("return document.querySelector(\"[aria-label='画像 (Image)']\")")
        floor = []
        for _ in range(RUNS):
            floor.append(app.driver.execute_async_script(CLICK_TO_PAINT_JS, kind, {"extRows": 2}))
            app.driver.execute_async_script(CLICK_TO_PAINT_JS, kind, {"extRows": 0})
        floor = sorted(r[0] for r in floor)
        print(f"the floor, a kind's extension list opened (no answer), {RUNS} runs: click to painted list median "
              f"{statistics.median(floor):.1f} ms (min {floor[0]:.1f}, max {floor[-1]:.1f})")

        # Subfolder expansion: 100 rows with their counts, collapsed again between runs.
        expand = js("return document.querySelector(\"[data-testid='watched-folder'] button\")")
        rows = "return document.querySelectorAll(\"[data-testid='subfolder-row']\").length"
        times = []
        for _ in range(RUNS):
            times.append(app.driver.execute_async_script(CLICK_TO_PAINT_JS, expand, {"rows": FOLDERS}))
            js("arguments[0].click()", expand)
            app.wait_for(lambda: js(rows) == 0, what="the collapse")
        report("subfolder expansion (100 children)", times)

        # Extension counts after a change of the selected folder: the whole catalogue's
        # 50,000 .png and one folder's 500, back and forth.
        js("arguments[0].click()", kind)
        js("arguments[0].click()", expand)
        app.wait_for(lambda: js(rows) == FOLDERS, what="the subfolders")
        batch = js("return document.querySelector(\"[data-testid='subfolder-row'] button[title$='batch000']\")")
        whole = js("return [...document.querySelectorAll('.sb-filter')].find((e) => e.textContent.includes('ギャラリー'))")
        def settled(n):
            """Waits until the gallery holds its new list, so that no earlier load still runs."""
            app.wait_for(lambda: (js("return document.querySelector(\"[data-testid='gallery-count']\")?.textContent")
                                  or "").replace(",", "") == f"{n} 件", timeout=60, what=f"{n} items listed")
            time.sleep(0.5)

        to_folder, to_all = [], []
        for _ in range(RUNS):
            to_folder.append(app.driver.execute_async_script(CLICK_TO_PAINT_JS, batch, {"png": ".png500"}))
            settled(LIBRARY // FOLDERS)
            to_all.append(app.driver.execute_async_script(CLICK_TO_PAINT_JS, whole, {"png": f".png{LIBRARY // 2}"}))
            settled(LIBRARY)
        report("extension counts, whole catalogue -> one folder", to_folder)
        report("extension counts, one folder -> whole catalogue", to_all)
        # A web process that died and was replaced would have answered part of the runs.
        watch.check("the sidebar runs")
    finally:
        try:
            app.driver.quit()
        except Exception:
            pass
