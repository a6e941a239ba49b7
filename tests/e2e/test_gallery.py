"""The gallery end to end: adding a folder through the picker, the tiles in
each layout, search, favourites, and moving two selected files to the trash
after the question."""
import pathlib

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

TILE = "[data-testid='media-tile']"
SEARCH = "input[placeholder^='ギャラリーを検索']"
LAYOUT_TITLES = {
    "Tile": "Tile レイアウト（均等正方形）",
    "Masonry": "Masonry レイアウト（縦並びピン留め）",
    "River": "River レイアウト（行揃え）",
}


def tiles(app):
    return app.driver.find_elements(By.CSS_SELECTOR, TILE)


def tile_names(app):
    return sorted(app.driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((t) => t.querySelector('.media-tile__name').textContent)",
        TILE))


def wait_tile_count(app, n, timeout=20):
    app.wait_for(lambda: len(tiles(app)) == n, timeout, what=f"{n} tiles")


def wait_settled(app, n, timeout=20):
    """Waits for n tiles that have stopped moving: a load or layout still under way can move a tile
    between finding it and clicking it."""
    seen = []
    def still():
        now = app.driver.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map((t) => {"
            " const b = t.getBoundingClientRect(); return [t.dataset.itemId, b.left, b.top, b.width, b.height]; })", TILE)
        settled = len(now) == n and seen == [now]
        seen[:] = [now]
        return settled
    app.wait_for(still, timeout, interval=0.3, what=f"{n} tiles at rest")


def boxes(app):
    return app.driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((t) => {"
        " const b = t.parentElement.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; })", TILE)


def add_folder(app, folder):
    app.prepare_answers(str(folder))
    app.driver.find_element(By.XPATH, "//button[normalize-space()='メディアフォルダを追加']").click()


HOSTILE = "<img src=x onerror=alert(1)>.png"


def test_add_a_folder_and_see_it_in_each_layout(app, media):
    root = media["sdwebui.png"].parent
    # A file name that is markup shows as text and runs nothing.
    hostile = root / HOSTILE
    hostile.write_bytes(media["plain.png"].read_bytes())
    media = {**media, HOSTILE: hostile}
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, "[data-testid='welcome-screen']"), what="welcome")
    app.screenshot("gallery-welcome")

    add_folder(app, root)
    wait_tile_count(app, len(media))
    assert tile_names(app) == sorted(p.name for p in media.values())
    assert app.driver.execute_script("return document.querySelectorAll('img[src=\"x\"]').length") == 0
    assert app.invoke("get_watched_folders") == [str(root)]
    # The pictures come from the media server and decode.
    app.wait_for(lambda: app.driver.execute_script(
        "const imgs = [...document.querySelectorAll('.media-tile img')];"
        "return imgs.length >= 5 && imgs.every((i) => i.complete && i.naturalWidth > 0)"), what="pictures loaded")

    for mode, title in LAYOUT_TITLES.items():
        app.driver.find_element(By.CSS_SELECTOR, f"button[title='{title}']").click()
        app.next_frames(2)
        b = boxes(app)
        assert len(b) == len(media)
        if mode == "Tile":
            assert all(abs(w - h) < 0.5 for _, _, w, h in b)
            assert len({round(w) for _, _, w, _ in b}) == 1
        elif mode == "River":
            # Rows of one height each.
            assert len({round(h, 2) for _, _, _, h in b}) < len(b)
        else:
            assert len({round(w) for _, _, w, _ in b}) == 1
        app.screenshot(f"gallery-{mode.lower()}")
    assert app.settings()["layout_mode"] == "River"


def test_search_favourite_and_trash_two_after_the_question(app, media):
    root = media["sdwebui.png"].parent
    add_folder(app, root)
    wait_tile_count(app, len(media))

    box = app.driver.find_element(By.CSS_SELECTOR, SEARCH)
    box.send_keys("comfyui")
    app.wait_for(lambda: tile_names(app) == ["comfyui.png"], what="the search result")
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    wait_settled(app, len(media))

    # Favourite through the tile's menu.
    target = next(t for t in tiles(app) if t.text.startswith("plain.png") or "plain.png" in t.get_attribute("textContent"))
    ActionChains(app.driver).context_click(target).perform()
    app.screenshot("gallery-menu")
    app.driver.find_element(By.XPATH, "//button[@role='menuitem'][normalize-space()='お気に入りに追加']").click()
    app.wait_for(lambda: target.find_elements(By.CSS_SELECTOR, "[data-badge='favorite']"), what="the heart badge")
    listed = app.invoke("get_items", {"filter": {"only_favorites": True, "only_with_metadata": False,
                                                 "sort_by": "date_desc", "limit": 10, "offset": 0}})
    assert [i["file_name"] for i in listed] == ["plain.png"]

    # Select two and move them to the trash after a yes.
    names = ["notes.txt", "photo.jpg"]
    for name in names:
        tile = next(t for t in tiles(app) if name in t.get_attribute("textContent"))
        ActionChains(app.driver).move_to_element(tile).perform()
        tile.find_element(By.CSS_SELECTOR, "button[aria-label='選択']").click()
    assert "2 選択中" in app.driver.find_element(By.CSS_SELECTOR, "[data-testid='selection-toolbar']").text
    app.screenshot("gallery-selection")
    app.prepare_answers(True)
    app.driver.find_element(By.CSS_SELECTOR, "button[title='ゴミ箱へ移動']").click()
    wait_tile_count(app, len(media) - 2)
    assert not app.driver.find_elements(By.CSS_SELECTOR, "[data-testid='selection-toolbar']")
    trash = pathlib.Path.home() / ".local/share/Trash/files"
    for name in names:
        assert not (root / name).exists()
        assert (trash / name).exists()
