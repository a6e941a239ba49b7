"""Fixtures of the end-to-end tests: the real tessary started by WebKitWebDriver
with --automation on a fresh data folder, and the helpers the tests drive it
with. tests/e2e/run sets up the display, the session bus and the environment."""
import json
import os
import pathlib
import signal
import subprocess
import tempfile
import time

import pytest
from selenium import webdriver

import fixtures
import xwin

TESSARY = os.environ.get("TESSARY_BIN", "")
ARTIFACTS = pathlib.Path(os.environ.get("E2E_ARTIFACTS", tempfile.gettempdir()))

# Runs one command through the page's bridge and reports what came back,
# failure included, without going through the page's own code.
INVOKE_JS = """
const [key, args, done] = arguments;
fetch("tessary://localhost/ipc/" + encodeURIComponent(key), {method: "POST", body: JSON.stringify(args)})
  .then(async (r) => done({ok: r.ok, status: r.status, type: r.headers.get("content-type"), text: await r.text()}))
  .catch((e) => done({ok: false, status: 0, type: null, text: String(e)}));
"""

# Records every event of the given names as [name, payload] in
# window.__e2eEvents, keeping the page's own dispatcher working.
LISTEN_JS = """
const [names, done] = arguments;
window.__e2eEvents = window.__e2eEvents || [];
if (!window.__e2eWrapped) {
  window.__e2eWrapped = true;
  // The page installs its own dispatcher when it first subscribes, which may
  // be later: it is kept behind the recorder instead of replacing it.
  let pageDispatch = window.__tessaryEvent;
  const recorder = (name, payload) => {
    window.__e2eEvents.push([name, JSON.parse(payload), performance.now()]);
    if (pageDispatch) pageDispatch(name, payload);
  };
  Object.defineProperty(window, "__tessaryEvent", {
    configurable: true, get: () => recorder, set: (f) => { pageDispatch = f; }});
}
Promise.all(names.map((event) => fetch("tessary://localhost/ipc/plugin%3Aevent%7Clisten",
    {method: "POST", body: JSON.stringify({event})}).then((r) => r.json())))
  .then((ids) => done(ids), (e) => done(String(e)));
"""


class CommandError(Exception):
    pass


class App:
    """One running tessary: the WebDriver session, its data folder and its X window."""

    def __init__(self, driver, data_dir, answers_file):
        self.driver = driver
        self.data_dir = pathlib.Path(data_dir)
        self.answers_file = pathlib.Path(answers_file)
        self.driver.set_script_timeout(60)
        self._window = None

    # -- the bridge --
    def call(self, key, args=None):
        """The raw answer: {ok, status, type, text}."""
        return self.driver.execute_async_script(INVOKE_JS, key, args if args is not None else {})

    def invoke(self, key, args=None):
        """The command's JSON result; CommandError with the text on failure."""
        r = self.call(key, args)
        if not r["ok"]:
            raise CommandError(r["text"])
        return json.loads(r["text"])

    def listen(self, *names):
        ids = self.driver.execute_async_script(LISTEN_JS, list(names))
        assert isinstance(ids, list), ids
        return ids

    def events(self, name=None):
        got = self.driver.execute_script("return window.__e2eEvents || []")
        return [e for e in got if name is None or e[0] == name]

    def wait_for(self, predicate, timeout=15, interval=0.1, what="condition"):
        end = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(interval)

    def wait_for_events(self, name, count=1, timeout=15):
        try:
            return self.wait_for(lambda: len(self.events(name)) >= count and self.events(name), timeout,
                                 what=f"{count} '{name}' event(s)")
        except AssertionError as e:
            raise AssertionError(f"{e}; the page got {[ev[0] for ev in self.events()]}, listeners "
                                 f"wrapped: {self.driver.execute_script('return !!window.__e2eWrapped')}") from None

    # -- dialogs --
    def prepare_answers(self, *answers):
        """Answers for the next native dialogs, in order: a path text or None
        for the folder picker, True or False for a question."""
        with open(self.answers_file, "a", encoding="utf-8") as f:
            for a in answers:
                f.write(json.dumps(a) + "\n")

    def start_call(self, key, args=None):
        """Starts a command without waiting; collect() returns its answer."""
        self.driver.execute_script(
            "window.__e2ePending = null;"
            "fetch('tessary://localhost/ipc/' + encodeURIComponent(arguments[0]),"
            "{method: 'POST', body: JSON.stringify(arguments[1])})"
            ".then(async (r) => { window.__e2ePending = {ok: r.ok, text: await r.text()}; });",
            key, args if args is not None else {})

    def collect(self, timeout=15):
        r = self.wait_for(lambda: self.driver.execute_script("return window.__e2ePending"), timeout,
                          what="the pending command's answer")
        if not r["ok"]:
            raise CommandError(r["text"])
        return json.loads(r["text"])

    # -- the X window --
    @property
    def window(self):
        if self._window is None:
            self._window = xwin.find_window("Tessary")
        return self._window

    def settings(self):
        return json.loads((self.data_dir / "settings.json").read_text(encoding="utf-8"))

    # -- pictures --
    def next_frames(self, n=2):
        """Waits until the page has drawn n more animation frames."""
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; let n = arguments[0];"
            "const step = () => (--n <= 0 ? done(true) : requestAnimationFrame(step)); requestAnimationFrame(step);", n)

    def screenshot(self, name, element=None):
        """Saves the window (or the element's box cut out of it) as
        ARTIFACTS/name.png after two animation frames, and returns the path."""
        self.next_frames(2)
        path = ARTIFACTS / f"{name}.png"
        full = path if element is None else path.with_suffix(".full.png")
        # The window as the X server shows it: WebDriver's own screenshot
        # never answers while the web view paints on the CPU.
        x, y, w, h = xwin.geometry(self.window)
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", str(full)], check=True)
        if element is None:
            return path
        r = self.driver.execute_script(
            "const b = arguments[0].getBoundingClientRect(); const s = window.devicePixelRatio;"
            "return [b.left * s, b.top * s, b.width * s, b.height * s].map(Math.round);", element)
        subprocess.run(["convert", str(full), "-crop", f"{r[2]}x{r[3]}+{r[0]}+{r[1]}", "+repage", str(path)],
                       check=True)
        full.unlink()
        return path


def start_driver(data_dir, answers_file, log_name="webdriver"):
    assert TESSARY, "TESSARY_BIN is not set: run the tests through tests/e2e/run"
    o = webdriver.WebKitGTKOptions()
    o.binary_location = TESSARY
    o.add_argument("--automation")
    o.add_argument("--data-dir")
    o.add_argument(str(data_dir))
    o.set_capability("browserName", "tessary")
    os.environ["TESSARY_DIALOG_ANSWERS"] = str(answers_file)
    # The driver's log holds the program's own output too.
    log = ARTIFACTS / f"{log_name}.log"
    return webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=o,
                               service_log_path=str(log))


def wait_page_ready(driver, timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if driver.execute_script(
                    "return document.readyState === 'complete' && typeof window.__TESSARY__ === 'object'"
                    " && document.getElementById('root') !== null && document.getElementById('root').childElementCount > 0"):
                return
        except Exception:
            pass
        time.sleep(0.05)
    raise AssertionError("the page did not render")


TEST_TIME_LIMIT = 180


def running_programs():
    """Process ids of the tessary under test (a relaunch included) still running."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.path.realpath(entry / "exe") == TESSARY:
                found.append(int(entry.name))
        except OSError:
            pass
    return found


@pytest.fixture(autouse=True)
def no_program_left():
    """Each test starts without a window of an earlier one: a program a test
    left running (a hang that ran out of time, a driver that lost it) is
    asked to end, then killed."""
    yield
    pids = running_programs()
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        end = time.monotonic() + 5
        while time.monotonic() < end and (pids := running_programs()):
            time.sleep(0.1)
        if not pids:
            break


@pytest.fixture(autouse=True)
def time_limit():
    """Ends a test that hangs (a driver call that never returns) instead of the run."""
    def expired(signum, frame):
        raise TimeoutError(f"the test ran longer than {TEST_TIME_LIMIT} s")
    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(TEST_TIME_LIMIT)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


@pytest.fixture
def data_dir(tmp_path):
    d = tmp_path / "data"
    d.mkdir()
    return d


@pytest.fixture
def media(tmp_path):
    """A folder of generated media files (see fixtures.py)."""
    return fixtures.make_media_folder(tmp_path / "media")


@pytest.fixture
def app(data_dir, tmp_path, request):
    """tessary on a fresh data folder, its page rendered."""
    answers = tmp_path / "dialog-answers"
    driver = start_driver(data_dir, answers, log_name=f"webdriver-{request.node.name}")
    a = App(driver, data_dir, answers)
    try:
        wait_page_ready(driver)
        yield a
    finally:
        try:
            driver.quit()
        except Exception:
            pass
