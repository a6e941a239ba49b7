"""Hostile requests against the real program: what the page's own content
could send over the bridge, what any local process could send to the media
server, and links out of a watched folder. Each is refused with a clear
answer, and the window outlives all of them."""
import json
import os
import resource
import socket
import time
import urllib.parse

import pytest

from conftest import running_programs, start_driver, wait_page_ready

# Sends one request to the bridge with a body the engine makes from a page
# value, and reports the answer (status 0: the engine refused to send it).
BODY_JS = """
const [key, kind, done] = arguments;
const json = '{"path": "/nowhere"}';
const bytes = () => new TextEncoder().encode(json);
const bodies = {
  none: () => undefined,
  text: () => json,
  empty_text: () => '',
  array_buffer: () => bytes().buffer,
  typed_array: () => bytes(),
  data_view: () => new DataView(bytes().buffer),
  blob: () => new Blob([json]),
  typed_blob: () => new Blob([json], {type: 'text/plain;charset=UTF-8'}),
  empty_blob: () => new Blob([]),
  file: () => new File([json], 'args.json', {type: 'application/json'}),
  form: () => { const f = new FormData(); f.append('path', '/nowhere'); return f; },
  form_with_blob: () => { const f = new FormData(); f.append('path', new Blob([json])); return f; },
  url_params: () => new URLSearchParams('path=/nowhere'),
  stream: () => new ReadableStream({start(c) { c.enqueue(bytes()); c.close(); }}),
  not_json: () => '{"path": ',
  json_array: () => '[1, 2]',
  json_number: () => '7',
  nul_byte: () => '{"path": "a\\u0000b"}'.replace('\\\\u0000', String.fromCharCode(0)),
  deep: () => '['.repeat(400) + ']'.repeat(400),
  oversized: () => '{"path": "' + 'x'.repeat(17 * 1024 * 1024) + '"}',
};
const init = {method: "POST", body: bodies[kind]()};
if (kind === 'stream') init.duplex = 'half';
fetch("tessary://localhost/ipc/" + key, init)
  .then(async (r) => done({status: r.status, text: await r.text()}))
  .catch((e) => done({status: 0, text: String(e)}));
"""

# The same through XMLHttpRequest and a beacon, which build their bodies apart.
XHR_JS = """
const [key, done] = arguments;
const x = new XMLHttpRequest();
x.open('POST', 'tessary://localhost/ipc/' + key);
x.onload = () => done({status: x.status, text: x.responseText});
x.onerror = () => done({status: 0, text: 'error'});
x.send(new Blob(['{}']));
"""
BEACON_JS = "let sent; try { sent = navigator.sendBeacon('tessary://localhost/ipc/get_app_settings', new Blob(['{}'])); } catch (e) { sent = String(e); } return String(sent);"

# A request of any method and key; the key is put in the URL as given.
RAW_JS = """
const [path, method, body, done] = arguments;
fetch("tessary://localhost" + path, {method, body: body === null ? undefined : body})
  .then(async (r) => done({status: r.status, text: await r.text()}))
  .catch((e) => done({status: 0, text: String(e)}));
"""

# Whether the page can show an image from the media server.
IMAGE_JS = """
const [url, done] = arguments;
const img = new Image();
img.onload = () => done('shown');
img.onerror = () => done('error');
img.src = url + (url.includes('?') ? '&' : '?') + 'n=' + Math.random();
"""


def alive(app):
    assert app.invoke("get_app_settings")["grid_size"] in ("small", "medium", "large")
    assert len(running_programs()) == 1


NOT_READABLE = "The command's arguments cannot be read: send them as JSON text, not as a Blob, File or form"
NOT_JSON = "The command's arguments are not JSON"
DENIED = "Access denied: the path is neither cataloged nor under a watched or temporary folder"
MISSING_PATH = "invalid args `path` for command `read_text_content`: command read_text_content missing required key path"

# Body kind -> (status, answer text); a status of 0 is the engine's own
# refusal, before anything reaches the program.
BODIES = {
    "none": (400, MISSING_PATH),
    "text": (400, DENIED),
    "empty_text": (400, MISSING_PATH),
    "array_buffer": (400, DENIED),
    "typed_array": (400, DENIED),
    "data_view": (400, DENIED),
    "blob": (400, NOT_READABLE),
    "typed_blob": (400, NOT_READABLE),
    "empty_blob": (400, NOT_READABLE),
    "file": (400, NOT_READABLE),
    "form": (400, NOT_JSON),
    "form_with_blob": (400, NOT_READABLE),
    "url_params": (400, NOT_JSON),
    "stream": (0, "NotSupportedError: ReadableStream uploading is not supported"),
    "not_json": (400, NOT_JSON),
    "json_array": (400, MISSING_PATH),
    "json_number": (400, MISSING_PATH),
    "nul_byte": (400, NOT_JSON),
    "deep": (400, NOT_JSON),
    "oversized": (413, "The command's arguments are too large"),
}


def test_every_body_the_engine_can_send_is_read_or_refused_and_the_window_stays(app):
    for kind, (status, text) in BODIES.items():
        r = app.driver.execute_async_script(BODY_JS, "read_text_content", kind)
        assert (r["status"], r["text"]) == (status, text), kind
    # Blobs again and again (each once ended the program), and through the
    # other senders of a page.
    for _ in range(20):
        assert app.driver.execute_async_script(BODY_JS, "get_app_settings", "blob")["status"] == 400
    assert app.driver.execute_async_script(XHR_JS, "read_text_content") == {"status": 400, "text": MISSING_PATH}
    assert app.driver.execute_script(BEACON_JS) == "TypeError: Beacons can only be sent over HTTP(S)"
    alive(app)
    # The page itself still works: its settings come through its own bridge.
    assert app.driver.execute_async_script(BODY_JS, "get_app_settings", "text")["status"] == 200


# (path, method, body) -> (status, answer text)
REQUESTS = [
    (("/ipc/nope", "POST", "{}"), (400, "Command nope not found")),
    (("/ipc/", "POST", "{}"), (400, "Command  not found")),
    (("/ipc/get_app_settings", "GET", None), (405, "Method Not Allowed")),
    (("/ipc/get_app_settings", "PUT", "{}"), (405, "Method Not Allowed")),
    (("/ipc/relaunch_app?x=1", "GET", None), (405, "Method Not Allowed")),
    (("/ipc/%ZZ", "POST", "{}"), (400, "Bad command name")),
    (("/ipc/get%00items", "POST", "{}"), (400, "Bad command name")),
    (("/ipc/plugin%3Awindow%7Cset_title", "POST", '{"title":"x"}'),
     (400, "Command plugin:window|set_title not allowed by ACL")),
    (("/ipc/plugin%3Afs%7Cread_file", "POST", '{"path":"/etc/passwd"}'),
     (400, "Command plugin:fs|read_file is not available")),
    (("/ipc/get_items", "POST", '{"filter": 5}'),
     (400, "invalid args `filter` for command `get_items`: invalid type: integer `5`, expected struct SearchFilter")),
    (("/ipc/read_text_content", "POST", '{"path": 5}'),
     (400, "invalid args `path` for command `read_text_content`: invalid type: integer `5`, expected a string")),
    (("/ipc/read_text_content", "POST", '{"path": "/etc/passwd"}'), (400, DENIED)),
    (("/ipc/read_text_content", "POST", '{"path": "/proc/self/cmdline"}'), (400, DENIED)),
]


def test_unknown_refused_and_malformed_commands_get_clear_answers(app):
    for (path, method, body), (status, text) in REQUESTS:
        r = app.driver.execute_async_script(RAW_JS, path, method, body)
        assert (r["status"], r["text"]) == (status, text), (path, method)
    alive(app)


def media_url(app, path):
    return app.driver.execute_script("return window.__TESSARY__.mediaBase") + urllib.parse.quote(str(path), safe="")


def test_links_in_a_watched_folder_lead_nowhere_outside_it(app, media, data_dir, tmp_path):
    folder = media["sdwebui.png"].parent
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "victim.txt").write_text("victim", encoding="utf-8")
    (data_dir / "settings.json").exists() or app.invoke("get_app_settings")
    os.symlink("/etc/passwd", folder / "passwd.txt")
    os.symlink("/", folder / "rootlink")
    os.symlink(data_dir, folder / "datalink")
    os.symlink(outside, folder / "outlink")
    # A watched folder reached through a link, as ~/AI -> /mnt/disk/AI.
    os.symlink(folder, tmp_path / "AI")
    assert app.invoke("scan_folder", {"folderPath": str(folder)}) > 0
    assert app.invoke("scan_folder", {"folderPath": str(tmp_path / "AI")}) > 0

    served = {
        folder / "sdwebui.png": 200,
        tmp_path / "AI" / "sdwebui.png": 200,
        folder / "passwd.txt": 403,
        folder / "rootlink" / "etc" / "passwd": 403,
        folder / "datalink" / "tessary.db": 403,
        folder / "datalink" / "settings.json": 403,
        folder / "outlink" / "victim.txt": 403,
    }
    for path, status in served.items():
        parts = urllib.parse.urlsplit(media_url(app, path))
        assert http_status(parts.port, parts.path, parts.netloc, 5) == status, path
    for path in [folder / "sdwebui.png", tmp_path / "AI" / "sdwebui.png"]:
        assert app.driver.execute_async_script(IMAGE_JS, media_url(app, path)) == "shown", path
    for path in [folder / "passwd.txt", folder / "rootlink" / "proc" / "self" / "cmdline",
                 folder / "datalink" / "settings.json"]:
        r = app.call("read_text_content", {"path": str(path)})
        assert (r["status"], r["text"]) == (400, DENIED), path
    for path in [folder / "outlink" / "victim.txt", folder / "datalink" / "tessary.db"]:
        r = app.call("delete_to_trash", {"path": str(path)})
        assert (r["status"], r["text"]) == (400, DENIED), path
    assert (outside / "victim.txt").exists() and (data_dir / "tessary.db").exists()
    # The link itself goes to the Trash; what it points to stays.
    assert app.invoke("delete_to_trash", {"path": str(folder / "passwd.txt")}) is None
    assert not os.path.lexists(folder / "passwd.txt") and os.path.exists("/etc/passwd")
    assert len(app.invoke("get_watched_folders")) == 2
    alive(app)


def http_status(port, target, host, timeout):
    """The status of one GET on a fresh connection, or 0 without an answer in time."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(f"GET {target} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
            head = s.recv(12)
            return int(head[9:12]) if head.startswith(b"HTTP/1.1 ") else 0
    except OSError:
        return 0


def open_idle(port, n):
    out = []
    for _ in range(n):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        out.append(s)
    return out


def test_a_flood_of_idle_connections_leaves_media_and_commands_working(app, media):
    # The usual desktop limit, as a session would have started the program.
    [pid] = running_programs()
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (1024, 1024))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
    assert app.invoke("scan_folder", {"folderPath": str(media["sdwebui.png"].parent)}) > 0
    url = media_url(app, media["sdwebui.png"])
    parts = urllib.parse.urlsplit(url)
    target = parts.path

    held = open_idle(parts.port, 1100)
    try:
        time.sleep(2)
        held += open_idle(parts.port, 300)
        time.sleep(1)
        # While the connections are held: the page's images and commands.
        assert app.driver.execute_async_script(IMAGE_JS, url) == "shown"
        assert app.invoke("get_items", {"filter": {"only_favorites": False, "only_with_metadata": False,
                                                   "only_without_metadata": False, "sort_by": "date_desc",
                                                   "limit": 10, "offset": 0}})
        assert app.invoke("quick_rescan")["total_scanned"] > 0
        open_now = len(os.listdir(f"/proc/{pid}/fd"))
        assert open_now < 512, open_now
    finally:
        for s in held:
            s.close()
    ended = time.monotonic()
    status = 0
    while status != 200 and time.monotonic() - ended < 5:
        status = http_status(parts.port, target, parts.netloc, 1)
    answered = time.monotonic() - ended
    print(f"flood: first answer {answered * 1000:.0f} ms after it ended, {open_now} descriptors open during it")
    assert status == 200 and answered < 1
    assert app.driver.execute_async_script(IMAGE_JS, url) == "shown"
    alive(app)


def open_file_limits(pid):
    for line in open(f"/proc/{pid}/limits", encoding="ascii"):
        if line.startswith("Max open files"):
            soft, hard = line.split()[3:5]
            return soft, hard
    raise AssertionError("no descriptor limit")


def test_the_program_raises_its_descriptor_limit_to_the_hard_one(data_dir, tmp_path):
    # Started as a desktop session starts programs: a soft limit of 1024.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard <= 1024:
        pytest.skip(f"the hard limit is {hard}: nothing to raise")
    resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
    try:
        driver = start_driver(data_dir, tmp_path / "answers", log_name="webdriver-descriptor-limit")
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    try:
        wait_page_ready(driver)
        [pid] = running_programs()
        got_soft, got_hard = open_file_limits(pid)
        assert got_soft == got_hard != "1024"
    finally:
        try:
            driver.quit()
        except Exception:
            pass
