"""Writes the catalog refuses, end to end: with another process holding the
catalog's write lock, a favourite, adding a folder and removing one change
nothing that the page shows and raise one notice with the back end's error;
a file that cannot be moved to the trash does the same."""
import os
import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

import fixtures
from test_gallery import TILE, tiles, wait_settled

NOTICE = "[data-testid='failure-notice']"
LOCKED = "エラーが発生しました: database is locked"


class CatalogLock:
    """Another program holding the catalog's write lock (readers still read: the catalog is in WAL mode)."""

    def __init__(self, db):
        self.proc = subprocess.Popen(["sqlite3", str(db)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.proc.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "held"

    def release(self):
        if self.proc.poll() is None:
            self.proc.stdin.write("ROLLBACK;\n.quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=10)


@pytest.fixture
def lock(app):
    held = []
    yield lambda: held.append(CatalogLock(app.data_dir / "tessary.db")) or held[-1]
    for h in held:
        h.release()


def show(app, folder):
    assert app.invoke("scan_folder", {"folderPath": str(folder)}) > 0
    app.driver.refresh()
    wait_settled(app, sum(1 for p in folder.rglob("*") if p.is_file()))


def tile_of(app, name):
    return next(t for t in tiles(app) if name in t.get_attribute("textContent"))


def notice(app, timeout=20):
    """The notice's text once it shows (a locked catalog answers after its 5 s wait)."""
    return app.wait_for(lambda: [e.text for e in app.driver.find_elements(By.CSS_SELECTOR, NOTICE)], timeout,
                        what="the failure notice")


def dismiss(app):
    app.driver.find_element(By.CSS_SELECTOR, f"{NOTICE} button[aria-label='閉じる']").click()


def favourites(app):
    listed = app.invoke("get_items", {"filter": {"only_favorites": True, "only_with_metadata": False,
                                                 "sort_by": "date_desc", "limit": 10, "offset": 0}})
    return [i["file_name"] for i in listed]


def test_writes_to_a_locked_catalog_show_nothing_done_and_say_why(app, media, lock, tmp_path):
    root = media["plain.png"].parent
    show(app, root)
    held = lock()

    # A favourite from the tile menu, then from the viewer: no heart, one notice.
    ActionChains(app.driver).context_click(tile_of(app, "plain.png")).perform()
    app.driver.find_element(By.XPATH, "//button[@role='menuitem'][normalize-space()='お気に入りに追加']").click()
    assert notice(app) == [LOCKED]
    assert not tile_of(app, "plain.png").find_elements(By.CSS_SELECTOR, "[data-badge='favorite']")
    app.screenshot("failure-notice")
    dismiss(app)

    tile_of(app, "photo.jpg").click()
    heart = app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer [title='お気に入り']"),
                         what="the viewer's heart")[0]
    heart.click()
    assert notice(app) == [LOCKED]
    assert heart.get_attribute("aria-pressed") == "false"
    app.screenshot("failure-notice-viewer")
    dismiss(app)
    app.driver.find_element(By.CSS_SELECTOR, ".media-viewer [title='ギャラリーに戻る (Esc)']").click()

    # Adding a folder: its scan cannot store a record, so the gallery stays on the library.
    other = tmp_path / "more"
    other.mkdir()
    (other / "more.png").write_bytes(fixtures.png_bytes(8, 8, seed=9))
    app.prepare_answers(str(other))
    app.driver.find_element(By.CSS_SELECTOR, "button[title='監視フォルダを追加']").click()
    assert notice(app, timeout=30) == [LOCKED]
    assert app.driver.find_element(By.CSS_SELECTOR, ".gallery-header__title").get_attribute("textContent") == "ギャラリー (すべて)"
    assert len(tiles(app)) == len(media)
    dismiss(app)

    # Removing the watched folder: it stays listed, and so do its files.
    app.prepare_answers(True)
    app.driver.find_element(By.CSS_SELECTOR, f"button[title='監視を解除']").click()
    assert notice(app, timeout=30) == [LOCKED]
    assert app.invoke("get_watched_folders")[0] == str(root)
    assert len(tiles(app)) == len(media)

    # Once the lock is gone nothing refused was stored, and a favourite is.
    held.release()
    assert favourites(app) == []
    dismiss(app)
    ActionChains(app.driver).context_click(tile_of(app, "plain.png")).perform()
    app.driver.find_element(By.XPATH, "//button[@role='menuitem'][normalize-space()='お気に入りに追加']").click()
    app.wait_for(lambda: tile_of(app, "plain.png").find_elements(By.CSS_SELECTOR, "[data-badge='favorite']"),
                 what="the heart badge")
    assert favourites(app) == ["plain.png"]
    assert not app.driver.find_elements(By.CSS_SELECTOR, NOTICE)


def test_a_file_that_cannot_go_to_the_trash_stays_and_the_user_is_told(app, media):
    root = media["plain.png"].parent
    show(app, root)
    # The catalog keeps the files of a folder no longer watched; one of them is then gone from disk.
    app.invoke("remove_watched_folder", {"folderPath": str(root), "removeItems": False})
    os.remove(media["photo.jpg"])
    app.driver.refresh()
    wait_settled(app, len(media))

    ActionChains(app.driver).context_click(tile_of(app, "photo.jpg")).perform()
    app.driver.find_element(By.XPATH, "//button[@role='menuitem'][normalize-space()='削除']").click()
    assert notice(app) == ["エラーが発生しました: File not found"]

    tile_of(app, "photo.jpg").click()
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer"), what="the viewer")
    dismiss(app)
    app.driver.find_element(By.CSS_SELECTOR, ".info-panel__trash").click()
    assert notice(app) == ["エラーが発生しました: File not found"]
    assert app.driver.find_elements(By.CSS_SELECTOR, ".media-viewer")
    assert len(tiles(app)) == len(media)
