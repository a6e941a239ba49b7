"""The whole program as a user meets it, in the real window: the first start on
an empty data folder, adding and narrowing a library, subfolders, a temporary
folder previewed and promoted, files appearing and vanishing on disk, the
calendar and the timeline, every maintenance action, the GPU switch with its
restart, and the window's geometry across a close and a start.

Screenshots for the README are saved as ARTIFACTS/readme-*.png along the way
(scripts/screenshots copies them to docs/)."""
import os
import pathlib
import shutil
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

import fixtures
from catalog import item_id
import xwin
from conftest import App, start_driver, wait_page_ready

# -- the page --

TILE = "[data-testid='media-tile']"


def css(app, selector, root=None):
    return (root or app.driver).find_elements(By.CSS_SELECTOR, selector)


def one(app, selector, root=None):
    found = css(app, selector, root)
    assert found, f"nothing matches {selector}"
    return found[0]


def literal(text):
    """The text as an XPath string literal."""
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", '\"', ".join(f'"{part}"' for part in text.split('"')) + ")"


def by_text(app, text, root=None, tag="*"):
    """The innermost elements whose whole text (spaces collapsed) is exactly `text`, in page order."""
    t = literal(text)
    return (root or app.driver).find_elements(By.XPATH, f".//{tag}[normalize-space(.)={t} and not(.//*[normalize-space(.)={t}])]")


def text_of(element):
    """The element's text as the DOM holds it (WebDriver's visible text drops clipped labels)."""
    return element.get_property("textContent")


def click_text(app, text, root=None):
    found = by_text(app, text, root)
    assert found, f"no element reads {text!r}"
    found[0].click()


def css_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def click_title(app, title, root=None):
    one(app, f"[title={css_string(title)}]", root).click()


def count(app):
    return text_of(one(app, "[data-testid='gallery-count']"))


def wait_count(app, n, what=None):
    want = f"{n:,} 件"
    app.wait_for(lambda: count(app) == want, what=what or f"the count {want} (shown: {count(app)})")


def shown_names(app):
    """File names of the tiles in the DOM (every tile of a short list)."""
    ids = app.driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((t) => t.getAttribute('data-item-id'))", TILE)
    return sorted(NAMES.get(i, i) for i in ids)


def sidebar(app):
    return one(app, "[data-testid='sidebar']")


def watched_row(app, name):
    for row in css(app, "[data-testid='watched-folder']"):
        if by_text(app, name, row):
            return row
    raise AssertionError(f"no watched folder {name!r}")


def status_text(app):
    """The dialog's message, read in one call: the page may replace the element between two calls."""
    return app.driver.execute_script(
        "const e = document.querySelector(\"[data-testid='settings-dialog'] [role='status']\");"
        " return e ? e.textContent : null")


def wait_status(app, accept, what):
    """The dialog's message once `accept` takes it (an earlier message may still be shown)."""
    return app.wait_for(lambda: (t := status_text(app)) is not None and accept(t) and t, timeout=60, what=what)


def record_pill(app):
    """Remembers every text the scan pill shows from now on."""
    app.driver.execute_script("""
      window.__pill = [];
      new MutationObserver(() => {
        const p = document.querySelector("[data-testid='scan-progress']");
        if (p && window.__pill[window.__pill.length - 1] !== p.textContent) window.__pill.push(p.textContent);
      }).observe(document.body, {subtree: true, childList: true, characterData: true});""")


# -- files --

NAMES = {}  # item id -> file name, for readable assertions


def remember(paths):
    for p in paths:
        NAMES[item_id(p)] = pathlib.Path(p).name


def picture_png(width, height, seed, texts=()):
    """A small picture: a sky of two hues and a few soft discs, different for every seed."""
    import colorsys
    import random
    import struct
    import zlib
    rnd = random.Random(seed)
    hue = rnd.random()
    top = colorsys.hsv_to_rgb(hue, 0.55, 0.35)
    bottom = colorsys.hsv_to_rgb((hue + 0.12) % 1, 0.7, 0.95)
    discs = [(rnd.uniform(0.1, 0.9) * width, rnd.uniform(0.1, 0.9) * height, rnd.uniform(0.08, 0.3) * width,
              colorsys.hsv_to_rgb((hue + rnd.uniform(0.3, 0.7)) % 1, 0.6, 1.0)) for _ in range(3)]
    rows = bytearray()
    for y in range(height):
        t = y / max(1, height - 1)
        base = [top[c] * (1 - t) + bottom[c] * t for c in range(3)]
        rows.append(0)
        for x in range(width):
            px = list(base)
            for cx, cy, r, col in discs:
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 / r
                if d < 1:
                    a = 0.85 * (1 - d * d)
                    px = [px[c] * (1 - a) + col[c] * a for c in range(3)]
            rows += bytes(min(255, int(v * 255)) for v in px)
    out = b"\x89PNG\r\n\x1a\n" + fixtures._chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    for keyword, text in texts:
        out += fixtures._chunk(b"tEXt", keyword.encode("latin-1") + b"\0" + text.encode("latin-1"))
    return out + fixtures._chunk(b"IDAT", zlib.compress(bytes(rows))) + fixtures._chunk(b"IEND", b"")


def gallery_folder(root, count=160):
    """Pictures dated from 2022 into 2024, a few hundred pixels wide, one of
    them (the newest) with web UI parameters: enough to scroll and to mark years and months."""
    root.mkdir(parents=True)
    paths = []
    start = time.mktime((2022, 11, 3, 12, 0, 0, 0, 0, -1))
    for i in range(count):
        w, h = [(320, 320), (256, 384), (384, 256), (300, 420)][i % 4]
        texts = [("parameters", fixtures.SDWEBUI_PARAMETERS)] if i == count - 1 else []
        path = root / f"render_{i:03d}.png"
        path.write_bytes(picture_png(w // 4, h // 4, seed=i, texts=texts))
        when = start + i * 4 * 86400
        fixtures.set_date(path, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(when)))
        paths.append(path)
    remember(paths)
    return paths


# -- the program --

def start(data_dir, answers):
    driver = start_driver(data_dir, answers)
    app = App(driver, data_dir, answers)
    wait_page_ready(driver)
    return app


def stop(app):
    try:
        app.driver.quit()
    except Exception:
        pass
    app.wait_for(lambda: not xwin.window_ids("^Tessary$"), what="the window to go away")


def gone(app):
    """After the program ended by itself: the session is dead, the driver is let go."""
    try:
        app.driver.quit()
    except Exception:
        pass


@pytest.fixture
def answers(tmp_path):
    return tmp_path / "dialog-answers"


def test_first_start_library_filters_folders_and_live_changes(app, media, tmp_path):
    remember(media.values())
    root = media["plain.png"].parent
    # The welcome screen of an empty library.
    app.wait_for(lambda: by_text(app, "Tessary へようこそ"), what="the welcome screen")
    assert count(app) == "0 件"
    app.screenshot("readme-welcome")

    # Add a folder through the welcome screen's button; the pill follows the scan.
    record_pill(app)
    app.prepare_answers(str(root))
    click_text(app, "メディアフォルダを追加")
    wait_count(app, len(media))
    pills = app.driver.execute_script("return window.__pill")
    assert pills and all(" / " in p for p in pills), pills
    assert pills[-1] == f"{len(media)} / {len(media)}", pills
    app.wait_for(lambda: not css(app, "[data-testid='scan-progress']"), what="the pill to go")
    assert watched_row(app, root.name).get_attribute("class").endswith("sb-row-selected")

    # Kinds, extensions, favourites and metadata.
    click_text(app, "動画 (Video)", sidebar(app))
    wait_count(app, 1)
    assert shown_names(app) == ["clip.webm"]
    click_text(app, "動画 (Video)", sidebar(app))
    wait_count(app, len(media))

    one(app, "[aria-label='画像 (Image)']", sidebar(app)).click()
    png_row = app.wait_for(lambda: [e for e in css(app, ".sb-ext", sidebar(app)) if text_of(e).startswith(".png")],
                           what="the .png row")[0]
    assert text_of(png_row) == ".png4"
    png_row.click()
    wait_count(app, 4)
    assert shown_names(app) == ["comfyui.png", "nested.png", "plain.png", "sdwebui.png"]
    png_row.click()
    wait_count(app, len(media))

    plain = next(t for t in css(app, TILE) if NAMES.get(t.get_attribute("data-item-id")) == "plain.png")
    ActionChains(app.driver).context_click(plain).perform()
    click_text(app, "お気に入りに追加")
    click_text(app, "お気に入り", sidebar(app))
    wait_count(app, 1)
    assert by_text(app, "ON", sidebar(app))
    click_text(app, "お気に入り", sidebar(app))

    click_text(app, "AIメタデータあり", sidebar(app))
    app.wait_for(lambda: "comfyui.png" in shown_names(app) and "plain.png" not in shown_names(app),
                 what="only items with metadata")
    assert {"comfyui.png", "sdwebui.png"} <= set(shown_names(app))
    with_metadata = len(shown_names(app))
    click_text(app, "メタデータなし", sidebar(app))
    wait_count(app, len(media) - with_metadata)
    assert not {"comfyui.png", "sdwebui.png"} & set(shown_names(app))
    click_text(app, "ギャラリー (すべて)", sidebar(app))
    wait_count(app, len(media))

    # Subfolders: expand the watched folder, select its child.
    row = watched_row(app, root.name)
    one(app, "[title='サブフォルダを展開']", row).click()
    sub = app.wait_for(lambda: css(app, "[data-testid='subfolder-row']"), what="the subfolder row")[0]
    assert text_of(sub) == "📁 sub1"
    click_title(app, str(root / "sub"), sub)
    wait_count(app, 1)
    assert shown_names(app) == ["nested.png"]
    click_text(app, "ギャラリー (すべて)", sidebar(app))
    wait_count(app, len(media))

    # A temporary folder: previewed without touching the catalog, then promoted.
    temp = tmp_path / "downloads"
    temp.mkdir()
    for i in range(3):
        (temp / f"dl_{i}.png").write_bytes(fixtures.png_bytes(40, 40, seed=90 + i))
    remember(temp.iterdir())
    app.prepare_answers(str(temp))
    click_title(app, "DBを汚さず一時的にフォルダをプレビュー")
    entry = app.wait_for(lambda: css(app, "[data-testid='temp-folder']"), what="the temporary folder")[0]
    assert "3 件" in text_of(entry)
    wait_count(app, 3)
    assert by_text(app, "⚡ 一時: downloads")
    assert len(app.invoke("get_items", {"filter": {"only_favorites": False, "only_with_metadata": False,
                                                   "only_without_metadata": False, "sort_by": "date_desc",
                                                   "limit": 1000, "offset": 0}})) == len(media)
    ActionChains(app.driver).move_to_element(entry).perform()
    click_title(app, "監視フォルダに昇格（DBに本登録）", entry)
    app.wait_for(lambda: not css(app, "[data-testid='temp-folder']"), what="the temporary folder to close")
    watched_row(app, "downloads")
    wait_count(app, 3)
    assert app.invoke("get_watched_folders") == [str(root), str(temp)]

    # The watcher: a file copied in appears, a file deleted on disk goes, without a reload.
    click_text(app, "ギャラリー (すべて)", sidebar(app))
    total = len(media) + 3
    wait_count(app, total)
    loads = app.driver.execute_script(
        "return performance.getEntriesByType('resource').filter(e => e.name.includes('get_items')).length")
    shutil.copy(media["photo.jpg"], root / "copied.jpg")
    remember([root / "copied.jpg"])
    wait_count(app, total + 1, "the copied file")
    assert "copied.jpg" in shown_names(app)
    (root / "notes.txt").unlink()
    wait_count(app, total, "the deleted file to go")
    assert "notes.txt" not in shown_names(app)
    assert app.driver.execute_script(
        "return performance.getEntriesByType('resource').filter(e => e.name.includes('get_items')).length") == loads


def test_calendar_and_timeline(data_dir, answers, tmp_path):
    root = tmp_path / "renders"
    paths = gallery_folder(root)
    app = start(data_dir, answers)
    try:
        # Files dated long before they were written: the dates shown are those of the last writes.
        app.invoke("scan_folder", {"folderPath": str(root)})
        app.driver.refresh()
        wait_page_ready(app.driver)
        wait_count(app, len(paths))
        xwin.resize(app.window, 1400, 900)
        app.wait_for(lambda: app.driver.execute_script("return innerWidth") == 1400, what="the resize")
        app.next_frames(3)
        scroller = one(app, "[data-testid='gallery-scroll']")
        strip = app.wait_for(lambda: css(app, "[data-testid='timeline']"), what="the timeline")[0]
        # Newest first from 2024 back to late 2022: the year labels of the newer years.
        years = [text_of(e) for e in css(app, ".tl-year", strip)]
        assert years == ["2024", "2023"], years
        assert len(css(app, ".tl-dot", strip)) >= 12

        # A click halfway down the track jumps halfway down the list.
        track = one(app, "[data-testid='timeline-track']")
        max_scroll = app.driver.execute_script("return arguments[0].scrollHeight - arguments[0].clientHeight",
                                               scroller)
        ActionChains(app.driver).move_to_element(track).click().perform()
        app.wait_for(lambda: abs(scroller.get_property("scrollTop") - max_scroll / 2) < max_scroll * 0.03,
                     what="the jump to the middle")
        # The thumb follows once the gallery has seen the scroll.
        thumb = one(app, "[data-testid='timeline-thumb']")
        app.wait_for(lambda: abs(float(thumb.value_of_css_property("top").rstrip("px")) - track.size["height"] / 2) < 20,
                     what="the thumb in the middle")
        # Dragging the thumb a quarter of the track up scrolls a quarter of the list back.
        height = track.size["height"]
        before = scroller.get_property("scrollTop")
        # In steps, as a hand moves: the first move may come before the drag has begun.
        drag = ActionChains(app.driver).click_and_hold(thumb).pause(0.1)
        for _ in range(4):
            drag = drag.move_by_offset(0, -height // 16).pause(0.05)
        drag.pause(0.2).perform()
        bubble = app.wait_for(lambda: css(app, "[data-testid='timeline-position']"), what="the position bubble")[0]
        assert "年" in text_of(bubble) and "日" in text_of(bubble)
        ActionChains(app.driver).release().perform()
        # The thumb travels the track less its own height, and the last pointer
        # move may land a frame later: about a quarter, not exactly.
        app.wait_for(lambda: 0.18 < (before - scroller.get_property("scrollTop")) / max_scroll < 0.40,
                     what=f"the drag (scrolled back {before - scroller.get_property('scrollTop')} of {max_scroll})")
        click_title(app, "最下部へ")
        app.wait_for(lambda: abs(scroller.get_property("scrollTop") - max_scroll) < 2, what="the bottom")
        click_title(app, "最上部へ")
        app.wait_for(lambda: scroller.get_property("scrollTop") < 2, what="the top")

        # The calendar: one day, then cleared.
        click_title(app, "クリックして特定の日・月で絞り込む")
        calendar = app.wait_for(lambda: css(app, "[data-testid='calendar']"), what="the calendar")[0]
        newest = time.localtime(os.path.getmtime(paths[-1]))
        assert text_of(one(app, "[data-testid='calendar-title']")) == f"{newest.tm_year}年 {newest.tm_mon}月"
        day = [b for b in css(app, "[data-testid='calendar-days'] button", calendar)
               if text_of(b) == str(newest.tm_mday)][0]
        assert day.get_attribute("title") == f"{newest.tm_mday}日: 1件"
        day.click()
        wait_count(app, 1)
        label = f"{newest.tm_year}/{newest.tm_mon}/{newest.tm_mday}"
        assert by_text(app, label)
        click_title(app, "日付フィルターを解除 (現在位置を維持)")
        wait_count(app, len(paths))

        # The three layouts and the viewer with its panel, for the README.
        xwin.resize(app.window, 1280, 820)
        app.wait_for(lambda: app.driver.execute_script("return innerWidth") == 1280, what="the resize")
        for layout, title in [("tile", "Tile レイアウト（均等正方形）"), ("masonry", "Masonry レイアウト（縦並びピン留め）"),
                              ("river", "River レイアウト（行揃え）")]:
            click_title(app, title)
            app.driver.execute_script("arguments[0].scrollTop = 0", scroller)
            app.screenshot(f"readme-gallery-{layout}")
        newest_tile = [t for t in css(app, TILE) if NAMES.get(t.get_attribute("data-item-id")) == paths[-1].name]
        newest_tile[0].click()
        app.wait_for(lambda: css(app, "aside.info-panel") and by_text(app, "dreamy_v2"), what="the viewer's panel")
        app.screenshot("readme-viewer")
    finally:
        stop(app)


def click_ending(app, element):
    """A click that ends the program: the session goes with it."""
    try:
        element.click()
    except WebDriverException:
        pass  # the program ended while the click was answered
    gone(app)


def window_pid(win):
    return int(xwin._run("xdotool", "getwindowpid", str(win)).strip())


def relaunch(app, dialog):
    """Presses the dialog's restart; returns the new window and its process id.
    X reuses window ids, so the new window is told apart by its process."""
    old = window_pid(app.window)
    click_ending(app, by_text(app, "今すぐ再起動", dialog)[0])

    def restarted():
        for w in xwin.window_ids("^Tessary$"):
            try:
                if window_pid(w) != old:
                    return w
            except Exception:
                pass
        return None

    win = app.wait_for(restarted, timeout=30, what="the restarted window")
    pid = window_pid(win)
    # The new program works on the same data folder.
    argv = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    assert str(app.data_dir).encode() in argv, argv
    return win, pid


def close_window(app, win):
    xwin.close(win)
    app.wait_for(lambda: not xwin.window_ids("^Tessary$"), what="the window to close")


def open_settings(app):
    click_title(app, "設定 (キャッシュクリア・再スキャン)")
    return one(app, "[data-testid='settings-dialog']")


def toggle_gpu(app, dialog):
    one(app, "[role='switch'][aria-label='GPUアクセラレーションを切り替え']", dialog).click()
    app.wait_for(lambda: by_text(app, "設定反映には再起動が必要です", dialog), what="the restart strip")


GPU_OFF = b"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--disable-gpu"


def test_maintenance_gpu_switch_restart_and_geometry(data_dir, answers, media):
    root = media["plain.png"].parent
    n = len(media)
    app = start(data_dir, answers)
    try:
        app.prepare_answers(str(root))
        click_text(app, "メディアフォルダを追加")
        wait_count(app, n)
        dialog = open_settings(app)
        app.screenshot("readme-settings")
        for label, accept in [
            ("今すぐ差分スキャン", lambda t: t == f"差分スキャン完了: 追加 0件 / 更新 0件 / 削除 0件 (全{n}ファイル走査)"),
            ("未解析メタデータを再解析",
             lambda t: t.startswith("未解析メタデータの再解析が完了しました（") and t.endswith("件 更新）。")),
            ("存在しないファイルを整理", lambda t: t == "存在しないファイルおよび監視対象外ファイルの整理が完了しました（0件 削除）。"),
            ("全フォルダの完全再スキャン", lambda t: t == f"全フォルダの完全再スキャンが完了しました（{n}件 処理）。"),
        ]:
            click_text(app, label, dialog)
            wait_status(app, accept, f"the message of {label}")
            app.wait_for(lambda: by_text(app, label, dialog), what=f"{label} to be ready again")

        # The reset asks first: no leaves the catalog, yes empties it and keeps the folders.
        app.prepare_answers(False)
        click_text(app, "データベースを完全クリア", dialog)
        time.sleep(0.5)
        assert count(app) == f"{n} 件"
        app.prepare_answers(True)
        click_text(app, "データベースを完全クリア", dialog)
        wait_status(app, lambda t: t == "データベースとキャッシュを消去しました。", "the reset")
        wait_count(app, 0)
        assert app.invoke("get_watched_folders") == [str(root)]
        assert by_text(app, root.name, sidebar(app))
        click_text(app, "全フォルダの完全再スキャン", dialog)
        wait_count(app, n)

        # The GPU switch stores its value without losing the selected folder.
        assert app.settings()["selected_folder"] == str(root)
        toggle_gpu(app, dialog)
        s = app.settings()
        assert (s["disable_gpu"], s["selected_folder"]) == (True, str(root))
        win, _ = relaunch(app, dialog)
        close_window(app, win)
    finally:
        gone(app)

    # Started with GPU use off (so this process sets the variable itself), switched on and restarted:
    # the new program is not handed the old one's variable.
    app = start(data_dir, answers)
    try:
        dialog = open_settings(app)
        assert by_text(app, "GPU描画を無効にし、CPUによるソフトウェア描画で動作します。", dialog)
        toggle_gpu(app, dialog)
        assert app.settings()["disable_gpu"] is False
        win, pid = relaunch(app, dialog)
        assert GPU_OFF not in pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        close_window(app, win)
    finally:
        gone(app)

    # The window goes back where the user left it, with the stored folder selected.
    app = start(data_dir, answers)
    try:
        dialog = open_settings(app)
        assert by_text(app, "GPUを活用してウィンドウの描画とスクロールをスムーズに行います。")
        click_text(app, "閉じる", dialog)
        win = app.window
        xwin.move(win, 140, 90)
        xwin.resize(win, 1180, 760)
        app.wait_for(lambda: app.invoke("plugin:window|inner_size") == {"width": 1180, "height": 760},
                     what="the resize")
        where = app.invoke("plugin:window|outer_position")
        click_ending(app, one(app, "[title='閉じる']", one(app, "[data-testid='titlebar']")))
        app.wait_for(lambda: not xwin.window_ids("^Tessary$"), what="the window to close")
    finally:
        gone(app)

    app = start(data_dir, answers)
    try:
        assert app.invoke("plugin:window|inner_size") == {"width": 1180, "height": 760}
        assert app.invoke("plugin:window|outer_position") == where
        assert watched_row(app, root.name).get_attribute("class").endswith("sb-row-selected")
    finally:
        stop(app)
