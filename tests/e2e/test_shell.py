"""The window shell end to end: the real tessary, its window, its page, the
bridge, events, the media server and the native dialogs."""
import json
import os
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import fixtures
import xwin
from conftest import CommandError, wait_page_ready


def test_window_maps_undecorated_at_its_size_and_the_page_renders(app):
    win = app.window
    assert xwin.is_undecorated(win)
    assert xwin.frame_extents(win) in (None, (0, 0, 0, 0))
    # First start: the saved default inner size of 1280 x 800 physical pixels.
    x, y, width, height = xwin.geometry(win)
    assert (width, height) == (1280, 800)
    assert app.invoke("plugin:window|inner_size") == {"width": 1280, "height": 800}
    assert app.invoke("plugin:window|outer_position") == {"x": x, "y": y}
    assert app.invoke("plugin:window|is_maximized") is False
    assert app.driver.execute_script("return window.__TESSARY__.label") == "main"
    assert app.driver.execute_script("return Object.isFrozen(window.__TESSARY__)")
    assert app.driver.execute_script("return document.body.innerText.length") > 0
    app.screenshot("window")


def test_commands_answer_and_refusals_carry_the_exact_text(app):
    r = app.call("get_watched_folders")
    assert (r["ok"], r["status"], r["type"]) == (True, 200, "application/json")
    assert json.loads(r["text"]) == []
    settings = app.invoke("get_app_settings", {})
    assert settings["layout_mode"] == "Tile" and settings["quick_scan_on_startup"] is True

    cases = [
        ("plugin:window|set_title", {"title": "x"}, "Command plugin:window|set_title not allowed by ACL"),
        ("plugin:nothing|at_all", {}, "Command plugin:nothing|at_all not allowed by ACL"),
        ("no_such_command", {}, "Command no_such_command not found"),
        ("get_item_metadata", {}, "invalid args `id` for command `get_item_metadata`: "
                                  "command get_item_metadata missing required key id"),
        ("scan_folder", {"folderPath": "/no/such/folder"}, "Folder does not exist"),
    ]
    for key, args, text in cases:
        r = app.call(key, args)
        assert (r["ok"], r["status"], r["text"]) == (False, 400, text), key
        assert r["type"].startswith("text/plain"), key
    # The page's own bridge turns a refusal into a rejection with the text.
    message = app.driver.execute_async_script(
        "const done = arguments[0];"
        "fetch('tessary://localhost/ipc/' + encodeURIComponent('plugin:window|set_title'), {method: 'POST', body: '{}'})"
        ".then(async (r) => { if (!r.ok) throw new Error(await r.text()); return r.json(); })"
        ".then(() => done('resolved'), (e) => done(e.message));")
    assert message == "Command plugin:window|set_title not allowed by ACL"
    # A GET is no command.
    status = app.driver.execute_async_script(
        "const done = arguments[0]; fetch('tessary://localhost/ipc/get_items').then((r) => done(r.status));")
    assert status == 405


def test_the_app_origin_serves_the_start_page_and_its_assets(app):
    # Loaded as the window's address: each of these is the start page, with
    # the page's globals (the bridge works from it).
    app.driver.set_page_load_timeout(20)
    for url, shown in [("tessary://localhost", "tessary://localhost/"),
                       ("tessary://localhost?from=menu#top", "tessary://localhost/?from=menu#top"),
                       ("tessary://localhost/", "tessary://localhost/"),
                       ("tessary://localhost/no/such/page", "tessary://localhost/no/such/page"),
                       ("tessary://localhost/index.html", "tessary://localhost/index.html")]:
        app.driver.get(url)
        app.wait_for(lambda: app.driver.execute_script("return location.href") == shown, what=f"{shown} for {url}")
        wait_page_ready(app.driver)
        assert app.driver.execute_script("return document.querySelector('script[type=module]') !== null"), url
        assert app.invoke("get_watched_folders") == [], url
    # Fetched by the page: status and type, and what is neither ours nor an asset.
    answers = app.driver.execute_async_script("""
      const done = arguments[0];
      const urls = ['tessary://localhost', 'tessary://localhost/', 'tessary://localhost/favicon%2Epng',
                    'tessary://localhostile/index.html'];
      Promise.all(urls.map((u) => fetch(u).then(
          async (r) => [r.status, r.headers.get('Content-Type'), (await r.arrayBuffer()).byteLength],
          () => ['network error'])))
        .then(done);""")
    page, page_slash, icon, other = answers
    assert page[:2] == [200, "text/html"] and page[2] > 0, page
    assert page_slash == page, page_slash
    assert icon[:2] == [200, "image/png"], icon
    assert other[0] != 200, other


GLYPHS_JS = """
const [glyphs, done] = arguments;
const font = '48px ' + getComputedStyle(document.body).fontFamily;
// Each glyph drawn black on white in the page's own fonts: its pixels, and
// how many of them are coloured (a colour emoji) rather than grey.
const draw = (text) => {
  const c = document.createElement('canvas');
  c.width = c.height = 64;
  const g = c.getContext('2d');
  g.fillStyle = '#fff'; g.fillRect(0, 0, 64, 64);
  g.font = font; g.textBaseline = 'middle'; g.fillStyle = '#000';
  g.fillText(text, 4, 32);
  const px = g.getImageData(0, 0, 64, 64).data;
  let inked = 0, coloured = 0;
  for (let i = 0; i < px.length; i += 4) {
    const hi = Math.max(px[i], px[i + 1], px[i + 2]), lo = Math.min(px[i], px[i + 1], px[i + 2]);
    if (lo < 200) inked++;
    if (hi - lo > 60) coloured++;
  }
  return {inked, coloured, sum: Array.from(px).join(',')};
};
// A code point no font has: what a missing glyph looks like.
const missing = draw('\\u0378');
done(glyphs.map((t) => { const d = draw(t); return [t, d.inked, d.coloured, d.sum === missing.sum]; }));
"""


def test_the_interfaces_emoji_and_japanese_render_as_glyphs(app):
    # The sidebar's subfolders and the guide's headings use these.
    drawn = app.driver.execute_async_script(GLYPHS_JS, ["📁", "🌲", "🚀", "⚡", "監視"])
    for text, inked, coloured, as_missing in drawn:
        assert inked > 50 and not as_missing, (text, inked, as_missing)
        if text in ("📁", "🌲", "🚀"):
            assert coloured > 100, (text, coloured)


def test_reload_keys_do_not_reload(app):
    app.driver.execute_script("window.__e2eMarker = 'still here'")
    origin = app.driver.execute_script("return performance.timeOrigin")
    ActionChains(app.driver).send_keys(Keys.F5).perform()
    xwin.key(app.window, "F5")
    xwin.key(app.window, "ctrl+r")
    xwin.key(app.window, "ctrl+shift+r")
    time.sleep(0.5)
    assert app.driver.execute_script("return window.__e2eMarker") == "still here"
    assert app.driver.execute_script("return performance.timeOrigin") == origin


def test_events_reach_listeners(app, tmp_path):
    # No video here: the web engine's player can deadlock while the window
    # is resized with a video on the page (see the README).
    folder = tmp_path / "pictures"
    folder.mkdir()
    for i in range(3):
        (folder / f"p{i}.png").write_bytes(fixtures.png_bytes(24, 24, seed=i))
    (folder / "notes.txt").write_text("notes", encoding="utf-8")
    app.listen("scan-progress", "media-items-batch-sync", "window-resized", "window-moved")
    assert app.invoke("scan_folder", {"folderPath": str(folder)}) == 4
    progress = app.wait_for_events("scan-progress")
    assert progress[-1][1] == {"current": 4, "total": 4, "current_file": "完了"}

    # A new file in the watched folder reaches the page as one batch.
    (folder / "new.txt").write_text("fresh", encoding="utf-8")
    batch = app.wait_for_events("media-items-batch-sync", timeout=20)[0][1]
    assert [i["file_name"] for i in batch["created"]] == ["new.txt"]
    assert batch["deleted"] == []

    # The page's own events travel the same way.
    app.listen("e2e-ping")
    app.invoke("plugin:event|emit", {"event": "e2e-ping", "payload": {"text": "</script>'\"", "n": [1, 2]}})
    assert app.wait_for_events("e2e-ping")[0][1] == {"text": "</script>'\"", "n": [1, 2]}

    # The window's own notifications, in physical pixels.
    xwin.resize(app.window, 1000, 700)
    resized = app.wait_for_events("window-resized")
    assert resized[-1][1] == {"width": 1000, "height": 700}

    # Listeners go with the page that registered them: a document of the app
    # origin without the page's script (the icon) gets nothing until it listens.
    app.driver.get("tessary://localhost/favicon.png")
    app.driver.execute_script("window.__e2eEvents = [];"
                              "window.__tessaryEvent = (n, p) => window.__e2eEvents.push([n, JSON.parse(p)])")
    xwin.resize(app.window, 1010, 710)
    time.sleep(1)
    assert app.driver.execute_script("return window.__e2eEvents") == []
    app.invoke("plugin:event|listen", {"event": "window-resized"})
    xwin.resize(app.window, 1020, 720)
    app.wait_for(lambda: app.driver.execute_script("return window.__e2eEvents").count(
        ["window-resized", {"width": 1020, "height": 720}]) == 1, what="the resize after listening")


def test_media_server_serves_an_image_and_plays_a_video(app, media):
    app.invoke("scan_folder", {"folderPath": str(media["plain.png"].parent)})
    base = app.driver.execute_script("return window.__TESSARY__.mediaBase")
    assert base.startswith("http://127.0.0.1:")
    size = app.driver.execute_async_script(
        "const [url, done] = arguments; const img = new Image();"
        "img.onload = () => done([img.naturalWidth, img.naturalHeight]); img.onerror = () => done('error');"
        "img.src = url;", base + _component(str(media["comfyui.png"])))
    assert size == [80, 60]
    advanced = app.driver.execute_async_script(
        "const [url, done] = arguments; const v = document.createElement('video');"
        "v.muted = true; v.src = url; document.body.appendChild(v);"
        "v.onerror = () => done('error ' + (v.error && v.error.code));"
        "v.ontimeupdate = () => { if (v.currentTime > 0.5) done(v.currentTime); };"
        "v.play().catch((e) => done('play: ' + e));", base + _component(str(media["clip.webm"])))
    assert isinstance(advanced, float) and advanced > 0.5, advanced
    # A file that is neither cataloged nor under a watched folder is refused.
    status = app.driver.execute_async_script(
        "const [url, done] = arguments; fetch(url).then((r) => done(r.status), () => done('network error'));",
        base + _component("/etc/hostname"))
    assert status in (403, 404, "network error")


def test_folder_picker_and_question(app, media):
    folder = str(media["plain.png"].parent)
    # Answers the test prepared (automation only).
    app.prepare_answers(folder, None, True)
    options = {"options": {"directory": True, "multiple": False, "title": "監視・追加するフォルダを選択"}}
    assert app.invoke("plugin:dialog|open", options) == folder
    assert app.invoke("plugin:dialog|open", options) is None
    question = {"message": "消しますか?", "title": "Tessary", "kind": "warning", "buttons": "OkCancel"}
    assert app.invoke("plugin:dialog|message", question) is True

    # The real GTK dialogs, driven by keys.
    app.start_call("plugin:dialog|message", question)
    xwin.key(_dialog_window("Tessary", app.window), "Escape")
    assert app.collect() is False
    app.start_call("plugin:dialog|message", question)
    xwin.key(_dialog_window("Tessary", app.window), "alt+o")
    assert app.collect() is True

    app.start_call("plugin:dialog|open", options)
    picker = _dialog_window("監視・追加するフォルダを選択", None)
    xwin.key(picker, "ctrl+l")
    xwin.type_text(folder + "/")
    time.sleep(0.5)
    # Drops what the location bar's completion added after the typed text,
    # then "Open" takes the folder the chooser now shows.
    xwin.key(picker, "Delete")
    time.sleep(0.3)
    xwin.key(picker, "alt+o")
    assert app.collect() == folder


def test_closing_the_window_stores_its_geometry(app):
    win = app.window
    # Asked again until the window manager has carried both out.
    seen = []
    def placed():
        xwin.move(win, 123, 77)
        xwin.resize(win, 1100, 720)
        time.sleep(0.2)
        seen.append(app.invoke("plugin:window|inner_size"))
        return seen[-1] == {"width": 1100, "height": 720}
    try:
        app.wait_for(placed, what="the move and resize")
    except AssertionError:
        raise AssertionError(f"the window stayed at {seen[-3:]}, X says {xwin.geometry(win)}") from None
    position = app.invoke("plugin:window|outer_position")
    xwin.close(win)
    app.wait_for(lambda: not xwin.window_ids("^Tessary$"), what="the window to go away")
    app.wait_for(lambda: (app.data_dir / "settings.json").exists(), what="settings.json")
    s = app.settings()
    assert (s["window_width"], s["window_height"]) == (1100, 720)
    assert (s["window_x"], s["window_y"]) == (position["x"], position["y"])
    assert s["is_maximized"] is False


def _component(text):
    from urllib.parse import quote
    return quote(text, safe="-_.!~*'()")


def _dialog_window(title, main):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        ids = [w for w in xwin.window_ids(f"^{title}$") if w != main]
        if ids:
            return ids[-1]
        time.sleep(0.1)
    raise AssertionError(f"no dialog {title!r}")

