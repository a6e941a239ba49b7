"""The program's X window as the window manager sees it, through xdotool,
xprop and xwininfo (the display is the one tests/e2e/run started)."""
import re
import subprocess
import time


def _run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True).stdout


def find_window(title, timeout=15):
    """The id of the visible top-level window with exactly this title."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = _run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False).split()
        if out:
            return int(out[0])
        time.sleep(0.1)
    raise AssertionError(f"no visible window named {title!r}")


def window_ids(title):
    return [int(w) for w in _run("xdotool", "search", "--onlyvisible", "--name", title, check=False).split()]


def geometry(win):
    """(x, y, width, height) of the client area on the screen."""
    out = _run("xwininfo", "-id", str(win))
    get = lambda k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def prop(win, name):
    return _run("xprop", "-id", str(win), name, check=False).strip()


def frame_extents(win):
    """left, right, top, bottom of the frame the window manager drew."""
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", prop(win, "_NET_FRAME_EXTENTS"))
    return tuple(int(v) for v in m.groups()) if m else None


def is_undecorated(win):
    # Motif hints: flags bit 1 set (decorations given) and decorations 0.
    m = re.search(r"=\s*(0x[0-9a-f]+|\d+),\s*(0x[0-9a-f]+|\d+),\s*(0x[0-9a-f]+|\d+)", prop(win, "_MOTIF_WM_HINTS"))
    if not m:
        return False
    flags, _, decorations = (int(v, 0) for v in m.groups())
    return bool(flags & 2) and decorations == 0


def key(win, *keys):
    """Real key presses, sent to the focused window after activating it."""
    _run("xdotool", "windowactivate", "--sync", str(win))
    _run("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text):
    _run("xdotool", "type", "--delay", "5", text)


def move(win, x, y):
    _run("xdotool", "windowmove", "--sync", str(win), str(x), str(y), check=False)


def resize(win, width, height):
    _run("xdotool", "windowsize", "--sync", str(win), str(width), str(height), check=False)


def close(win):
    """Asks the window to close the way the window manager's close does."""
    key(win, "alt+F4")
