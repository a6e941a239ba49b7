// What the X server shows, for the window benchmarks: when a window's
// content first reaches the screen, and when each frame does. It listens to
// the root window's damage (every drawing that lands on the screen) and
// samples the screen's pixels where a probe asks.
//
//   tessary-xscreen start --title T [--timeout S] [--log FILE] --probe SPEC... -- PROGRAM ARGS...
//     Starts PROGRAM, finds its window by title and prints one JSON object:
//     milliseconds from the start to the window's mapping, to its first
//     damage, and to each probe's first success, and the CPU time the
//     program and its descendants (the web engine's processes) had used by
//     the last probe. Probes are tried in order, each once the one before it
//     has held. The program is ended after.
//   tessary-xscreen frames --title T --region X,Y,W,H
//     Prints the monotonic time (ms) of every damage of the region (window
//     coordinates) until standard input closes, as one JSON list.
//
// A probe SPEC is NAME:X,Y,W,H:is=RRGGBB[,RRGGBB...]:FRACTION or with not=:
// it holds once at least FRACTION of the rectangle's pixels (window
// coordinates) are (or are not) one of the colours.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "tessary-xscreen: %s\n", message.c_str());
    std::exit(2);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

Rect parse_rect(const std::string& text) {
    Rect r;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4 || r.w <= 0 || r.h <= 0)
        die("bad rectangle " + text);
    return r;
}

struct Probe {
    std::string name;
    Rect rect;
    bool is = true;
    std::vector<unsigned long> colours;
    double fraction = 1;
    std::optional<double> held_at;
};

Probe parse_probe(const std::string& spec) {
    const size_t a = spec.find(':'), b = spec.find(':', a + 1), c = spec.rfind(':');
    if (a == std::string::npos || b == std::string::npos || c == b) die("bad probe " + spec);
    Probe p;
    p.name = spec.substr(0, a);
    p.rect = parse_rect(spec.substr(a + 1, b - a - 1));
    std::string colours = spec.substr(b + 1, c - b - 1);
    if (colours.rfind("is=", 0) == 0) p.is = true;
    else if (colours.rfind("not=", 0) == 0) p.is = false;
    else die("bad probe colours " + colours);
    colours = colours.substr(colours.find('=') + 1);
    for (size_t at = 0; at <= colours.size();) {
        const size_t end = std::min(colours.find(',', at), colours.size());
        p.colours.push_back(std::strtoul(colours.substr(at, end - at).c_str(), nullptr, 16));
        at = end + 1;
    }
    p.fraction = std::atof(spec.substr(c + 1).c_str());
    return p;
}

std::optional<std::string> window_title(Display* d, Window w) {
    char* name = nullptr;
    if (!XFetchName(d, w, &name) || !name) return std::nullopt;
    std::string out = name;
    XFree(name);
    return out;
}

// The largest viewable window with that title, anywhere in the tree (a
// window manager puts clients inside frames; GTK names small helper
// windows after the program too).
Window find_window(Display* d, Window from, const std::string& title, long* best_area = nullptr) {
    long area = 0;
    if (!best_area) best_area = &area;
    Window found = 0;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, from, &a) && a.map_state == IsViewable && a.width >= 100 && a.height >= 100 &&
        static_cast<long>(a.width) * a.height > *best_area &&
        window_title(d, from) == title) {
        *best_area = static_cast<long>(a.width) * a.height;
        found = from;
    }
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, from, &root_ret, &parent, &kids, &n)) return found;
    for (unsigned i = 0; i < n; ++i)
        if (Window w = find_window(d, kids[i], title, best_area)) found = w;
    if (kids) XFree(kids);
    return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Screen {
    Display* d = nullptr;
    Window root = 0;
    int damage_event = 0;

    Screen() {
        d = XOpenDisplay(nullptr);
        if (!d) die("cannot open the display");
        XSetErrorHandler(ignore_errors);
        root = DefaultRootWindow(d);
        int error_base = 0;
        if (!XDamageQueryExtension(d, &damage_event, &error_base)) die("the X server has no DAMAGE extension");
        XSelectInput(d, root, SubstructureNotifyMask);
        XDamageCreate(d, root, XDamageReportRawRectangles);
        XFlush(d);
    }

    // The window's top-left corner on the screen.
    std::optional<std::pair<int, int>> origin(Window w) {
        int x = 0, y = 0;
        Window child;
        if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
        return std::pair{x, y};
    }

    bool holds(const Probe& p, int ox, int oy) {
        XImage* img = XGetImage(d, root, ox + p.rect.x, oy + p.rect.y, p.rect.w, p.rect.h, AllPlanes, ZPixmap);
        if (!img) return false;
        long matching = 0;
        for (int y = 0; y < p.rect.h; ++y)
            for (int x = 0; x < p.rect.w; ++x) {
                const unsigned long px = XGetPixel(img, x, y) & 0xffffff;
                bool in = false;
                for (unsigned long c : p.colours) in = in || px == c;
                if (in == p.is) ++matching;
            }
        XDestroyImage(img);
        return matching >= p.fraction * p.rect.w * p.rect.h;
    }

    // Waits up to `ms` for the next event; false on time-out.
    bool next(XEvent& e, int ms) {
        while (!XPending(d)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return false;
        }
        XNextEvent(d, &e);
        return true;
    }
};

// User and system time (ms) of `root` and every process below it, from /proc.
double tree_cpu_ms(pid_t root) {
    struct Stat {
        pid_t parent = 0;
        double ticks = 0;
    };
    std::map<pid_t, Stat> all;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string field;
            std::vector<std::string> fields;
            while (rest >> field && fields.size() < 13) fields.push_back(field);
            if (fields.size() < 13) continue;
            // After the name: state, ppid, ..., utime (12th), stime (13th).
            all[pid] = {std::atoi(fields[1].c_str()), std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())};
        }
        closedir(d);
    }
    double ticks = 0;
    for (const auto& [pid, st] : all) {
        for (pid_t p = pid; p > 1;) {
            if (p == root) {
                ticks += st.ticks;
                break;
            }
            auto up = all.find(p);
            if (up == all.end()) break;
            p = up->second.parent;
        }
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool touches(const XRectangle& a, int ox, int oy, const Rect& r) {
    return a.x < ox + r.x + r.w && a.x + a.width > ox + r.x && a.y < oy + r.y + r.h && a.y + a.height > oy + r.y;
}

int run_start(const std::string& title, double timeout_s, const std::string& log, std::vector<Probe> probes,
              char** program) {
    Screen s;
    const double t0 = now_ms();
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        if (!log.empty()) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
        }
        execvp(program[0], program);
        _exit(127);
    }
    Window w = 0;
    std::optional<double> mapped, first_damage;
    std::pair<int, int> o{0, 0};
    size_t next_probe = 0;
    auto check = [&] {
        while (next_probe < probes.size() && s.holds(probes[next_probe], o.first, o.second))
            probes[next_probe++].held_at = now_ms() - t0;
    };
    // Pixels are sampled once the events queued so far are read (a frame
    // arrives as many rectangles).
    bool dirty = false;
    while (next_probe < probes.size() && now_ms() - t0 < timeout_s * 1e3) {
        if (dirty && !XPending(s.d)) {
            dirty = false;
            check();
            continue;
        }
        XEvent e;
        if (!s.next(e, 50)) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) die("the program ended before its window showed");
            continue;
        }
        if (!w && (e.type == MapNotify || e.type == s.damage_event + XDamageNotify)) {
            w = find_window(s.d, s.root, title);
            if (!w) continue;
            mapped = now_ms() - t0;
            if (auto at = s.origin(w)) o = *at;
            XSelectInput(s.d, w, StructureNotifyMask);
            // The damage that showed the window counts as the window's too.
        }
        if (!w) continue;
        if (e.type == ConfigureNotify) {
            if (auto at = s.origin(w)) o = *at;
        } else if (e.type == s.damage_event + XDamageNotify) {
            const auto& dn = reinterpret_cast<const XDamageNotifyEvent&>(e);
            XWindowAttributes a;
            XGetWindowAttributes(s.d, w, &a);
            if (!touches(dn.area, o.first, o.second, Rect{0, 0, a.width, a.height})) continue;
            if (!first_damage) first_damage = now_ms() - t0;
            dirty = true;
        }
    }
    const double cpu_ms = tree_cpu_ms(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf("{\"cpu_ms\":%.0f,\"mapped_ms\":", cpu_ms);
    mapped ? std::printf("%.1f", *mapped) : std::printf("null");
    std::printf(",\"first_damage_ms\":");
    first_damage ? std::printf("%.1f", *first_damage) : std::printf("null");
    for (const Probe& p : probes) {
        std::printf(",\"%s_ms\":", p.name.c_str());
        p.held_at ? std::printf("%.1f", *p.held_at) : std::printf("null");
    }
    std::printf("}\n");
    return 0;
}

int run_frames(const std::string& title, const Rect& region) {
    Screen s;
    const Window w = find_window(s.d, s.root, title);
    if (!w) die("no window titled " + title);
    auto o = s.origin(w);
    if (!o) die("the window has no place on the screen");
    std::vector<double> stamps;
    fcntl(0, F_SETFL, O_NONBLOCK);
    for (;;) {
        XEvent e;
        if (s.next(e, 20)) {
            if (e.type != s.damage_event + XDamageNotify) continue;
            const auto& dn = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (touches(dn.area, o->first, o->second, region)) stamps.push_back(now_ms());
            continue;
        }
        char buf[64];
        const ssize_t n = read(0, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN)) break;
    }
    std::printf("[");
    for (size_t i = 0; i < stamps.size(); ++i) std::printf("%s%.2f", i ? "," : "", stamps[i]);
    std::printf("]\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: tessary-xscreen start|frames ...");
    const std::string mode = argv[1];
    std::string title, log;
    double timeout_s = 60;
    std::vector<Probe> probes;
    std::optional<Rect> region;
    char** program = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) die("missing value after " + a);
            return std::string(argv[++i]);
        };
        if (a == "--title") title = value();
        else if (a == "--timeout") timeout_s = std::atof(value().c_str());
        else if (a == "--log") log = value();
        else if (a == "--probe") probes.push_back(parse_probe(value()));
        else if (a == "--region") region = parse_rect(value());
        else if (a == "--") {
            program = argv + i + 1;
            break;
        } else die("unknown argument " + a);
    }
    if (title.empty()) die("--title is needed");
    if (mode == "start") {
        if (!program || !*program) die("start needs -- PROGRAM");
        return run_start(title, timeout_s, log, std::move(probes), program);
    }
    if (mode == "frames") {
        if (!region) die("frames needs --region");
        return run_frames(title, *region);
    }
    die("unknown mode " + mode);
}
