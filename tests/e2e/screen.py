"""What the window benchmarks measure on the X server rather than in the page:
when a window's content first reaches the screen and when each frame does
(tessary-xscreen, built under bench/ beside the program), and whether the web
process lived through a measurement."""
import json
import os
import pathlib
import signal
import statistics
import subprocess
import time


# Frames arrive as many damaged rectangles: those this close together are one frame.
FRAME_GAP_MS = 4.0


def tool(name):
    """A benchmark tool: $TESSARY_BENCH_TOOLS, else the bench folder beside the program the run was
    started with (a benchmark may measure other builds too)."""
    base = os.environ.get("TESSARY_BENCH_TOOLS") or str(pathlib.Path(os.environ.get("TESSARY_BIN", "")).parent / "bench")
    path = pathlib.Path(base) / name
    assert path.is_file(), f"{path} is missing: build the benchmark tools (cmake -DTESSARY_BENCH=ON)"
    return str(path)


def rect_text(r):
    return ",".join(str(round(v)) for v in r)


def first_frames(command, title, probes, env=None, timeout=30, log=None):
    """Starts `command` and gives {mapped_ms, first_damage_ms, <probe>_ms...} from the
    start to what the screen showed; probes are (name, (x, y, w, h), "is=RRGGBB" or
    "not=...", fraction) in window coordinates, each tried once the one before held."""
    args = [tool("tessary-xscreen"), "start", "--title", title, "--timeout", str(timeout)]
    if log:
        args += ["--log", str(log)]
    for name, rect, colours, fraction in probes:
        args += ["--probe", f"{name}:{rect_text(rect)}:{colours}:{fraction}"]
    out = subprocess.run(args + ["--"] + [str(c) for c in command], capture_output=True, text=True,
                         env=env, timeout=timeout + 30)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


class Frames:
    """Records the frames that reach a region of a window while the block runs."""

    def __init__(self, title, region):
        self.args = [tool("tessary-xscreen"), "frames", "--title", title, "--region", rect_text(region)]

    def __enter__(self):
        self.p = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        time.sleep(0.2)  # it has subscribed by then
        self.start = time.monotonic() * 1000
        return self

    def __exit__(self, *exc):
        self.end = time.monotonic() * 1000
        out, _ = self.p.communicate(timeout=30)
        stamps = [t for t in json.loads(out) if self.start <= t <= self.end]
        self.frames = []
        for t in stamps:
            if not self.frames or t - self.frames[-1] > FRAME_GAP_MS:
                self.frames.append(t)

    def figures(self):
        """Gaps between the frames shown (ms): count, median, p95, max."""
        gaps = sorted(b - a for a, b in zip(self.frames, self.frames[1:]))
        if not gaps:
            return {"frames": len(self.frames)}
        at = lambda q: round(gaps[min(len(gaps) - 1, int(q * (len(gaps) - 1) + 0.5))], 1)
        return {"frames": len(self.frames), "median_ms": round(statistics.median(gaps), 1), "p95_ms": at(0.95),
                "max_ms": round(gaps[-1], 1)}


def processes():
    """pid -> (command name, parent pid)."""
    out = {}
    for d in pathlib.Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                stat = (d / "stat").read_text()
            except OSError:
                continue
            out[int(d.name)] = (stat[stat.index("(") + 1:stat.rindex(")")], int(stat[stat.rindex(")") + 2:].split()[1]))
    return out


def program_pid(data_dir, parent=None):
    """The tessary running on this data folder (started by `parent`, when given)."""
    for pid, (comm, ppid) in processes().items():
        if comm == "tessary" and parent in (None, ppid):
            try:
                if str(data_dir).encode() in pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0"):
                    return pid
            except OSError:
                pass
    return None


def web_process_pid(shell_pid):
    procs = processes()
    for pid, (comm, _) in procs.items():
        if comm.startswith("WebKitWebProces"):
            p = pid
            while p in procs and p > 1:
                p = procs[p][1]
                if p == shell_pid:
                    return pid
    return None


def memory_kib(pid, key="VmRSS"):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


class WebProcessDied(AssertionError):
    pass


class WebProcessWatch:
    """The web process of one program; `check` raises when it is gone or was replaced,
    which is what the page's "Could not parse script result" hides. `shell` names the
    program when more than one runs on the data folder."""

    def __init__(self, data_dir, shell=None):
        self.shell = shell or program_pid(data_dir)
        assert self.shell, "no tessary found"
        self.pid = web_process_pid(self.shell)
        assert self.pid, "no web process found"

    def check(self, during):
        now = web_process_pid(self.shell)
        if now != self.pid:
            raise WebProcessDied(f"the web process {self.pid} died during {during}"
                                 + (f" (the page was loaded again in {now})" if now else ""))


def end_program(pid, wait=5.0):
    """Waits for a program this run started to end after its window closed, and ends it
    when it does not (a session whose page crashed can leave it running)."""
    def alive():
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            return False
        return stat[stat.rindex(")") + 2] != "Z"

    for sig in (None, signal.SIGTERM, signal.SIGKILL):
        if sig:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
        end = time.monotonic() + wait
        while time.monotonic() < end:
            if not alive():
                return
            time.sleep(0.05)
