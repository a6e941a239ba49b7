"""What the tests and benchmarks need to find the catalogue's items on the page."""
import hashlib
import time

from selenium.webdriver.common.by import By


def item_id(path):
    """The catalogue's id of a file: the MD5 of its path."""
    return hashlib.md5(str(path).encode("utf-8")).hexdigest()


def show_folder(app, folder, settle_s=0):
    """Scans `folder`, reloads the page and waits for its first tiles (and
    `settle_s` more, for the work that follows them to finish)."""
    assert app.invoke("scan_folder", {"folderPath": str(folder)}) > 0
    app.driver.refresh()
    app.wait_for(lambda: app.driver.find_elements(By.CSS_SELECTOR, "[data-testid=media-tile]"), what="tiles")
    time.sleep(settle_s)
