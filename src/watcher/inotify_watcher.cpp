/*
 * Turns raw inotify records into FileChangeEvents and hands them to one handler from a single
 * reader thread, which runs from create() until stop(). Callers and the reader share two maps
 * under mutex_: roots_ counts the references on each registered root, and dirs_ maps a watch
 * descriptor to its current path and the roots that need it. An inotify watch covers one directory
 * without its subdirectories, so watch() walks the tree, and the reader extends, renames or drops
 * entries as directories appear and move. Events are gathered under the lock but delivered after
 * its release.
 */
#include "watcher/inotify_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"
#include "watcher/folder_walk.hpp"
#include "watcher/path_compare.hpp"

namespace tessary {

namespace {

// IN_CLOSE_WRITE rather than IN_MODIFY: one event per finished write.
constexpr uint32_t kDirMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK |
                              IN_ONLYDIR;
// For a root that is a single file: the watch sits on the file itself, so its removal shows as a
// self event, not as a name in a parent directory.
constexpr uint32_t kFileMask = IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// A plain prefix is not enough: "/a/b" covers "/a/b/c" but not "/a/bc", whose character at index 4
// is no slash. The last test serves a dir that ends in a slash itself, such as "/".
bool is_at_or_below(const std::string& path, const std::string& dir) {
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/' || dir.back() == '/');
}

FileChangeEvent change(ChangeKind kind, std::string path) {
    FileChangeEvent e;
    e.kind = kind;
    e.paths.push_back(std::move(path));
    return e;
}

}  // namespace

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(Handler handler) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return make_error(platform::os_error_text(errno));
    const int stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd < 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return make_error(platform::os_error_text(err));
    }
    std::unique_ptr<InotifyWatcher> w(new InotifyWatcher(fd, stop_fd, std::move(handler)));
    try {
        // The raw pointer stays valid when the unique_ptr is moved to the caller, and the
        // destructor stops the reader before the object goes.
        w->reader_ = std::thread([p = w.get()] { p->run(); });
    } catch (const std::system_error& e) {
        return make_error(e.what());  // the destructor closes both descriptors
    }
    return w;
}

InotifyWatcher::InotifyWatcher(int inotify_fd, int stop_fd, Handler handler)
    : fd_(inotify_fd), stop_fd_(stop_fd), handler_(std::move(handler)) {}

// The reader has to end before the descriptors close, or it could poll a number the system has
// since given to another file.
InotifyWatcher::~InotifyWatcher() {
    stop();
    ::close(fd_);
    ::close(stop_fd_);
}

void InotifyWatcher::stop() {
    {
        // Released before the join below, since the reader takes the same mutex and could
        // otherwise never finish.
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
    // The handler runs on the reader thread, which cannot join itself. In that case the loop ends
    // at its next poll, because the eventfd is never read and so stays readable.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

size_t InotifyWatcher::watch_count() const {
    std::lock_guard lock(mutex_);
    return dirs_.size();
}

int InotifyWatcher::add_dir(const std::string& path, const std::set<std::string>& roots,
                            bool top, int* error) {
    // Below a root, links are not followed.
    const int wd = inotify_add_watch(fd_, path.c_str(), kDirMask | (top ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
        if (error) *error = errno;
        return -1;
    }
    // The kernel returns the same descriptor for a directory it already watches, so nested roots
    // share one entry. With roots /m and /m/a, the entry of /m/a holds both keys and keeps the
    // path it was first given.
    Dir& d = dirs_[wd];
    if (d.path.empty()) d.path = path;
    d.roots.insert(roots.begin(), roots.end());
    return wd;
}

// A null `files` marks the registration of a root, where existing files are not reported; the
// reader passes a list to learn what a new directory already holds. Only a failure on the top
// directory is returned, so an unreadable folder further down does not fail the whole tree.
int InotifyWatcher::add_tree(const std::string& path, const std::set<std::string>& roots,
                             std::vector<std::string>* files, int* error) {
    const bool top = files == nullptr;
    const int wd = add_dir(path, roots, top, error);
    if (wd < 0) return -1;
    // Watch first, then list: a file written right after its folder was made
    // is either listed here or reported by the new watch.
    walk_tree(
        path,
        [&](std::string&& file) {
            if (files) files->push_back(std::move(file));
        },
        [&](const std::string& dir) { add_dir(dir, roots, false, nullptr); });
    return wd;
}

Result<void> InotifyWatcher::watch(const std::string& root) {
    std::lock_guard lock(mutex_);
    const std::string key = normalize_path_text(root);
    auto found = roots_.find(key);
    // The count alone is not proof of a live watch: once a root was deleted or moved away its top
    // descriptor is gone from dirs_. Watching it again then sets up new watches and adds to the
    // old count, so refs goes from 1 to 2.
    if (found != roots_.end() && dirs_.count(found->second.top_wd)) {
        ++found->second.refs;
        return {};
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return make_error(platform::os_error_text(errno));
    int wd = -1;
    int err = 0;
    if (S_ISDIR(st.st_mode)) {
        wd = add_tree(root, {key}, nullptr, &err);
    } else if (S_ISREG(st.st_mode)) {
        wd = inotify_add_watch(fd_, root.c_str(), kFileMask);
        if (wd < 0) {
            err = errno;
        } else {
            Dir& d = dirs_[wd];
            d.path = root;
            d.roots.insert(key);
            d.file_root = true;
        }
    } else {
        err = ENOTDIR;
    }
    if (wd < 0) return make_error(platform::os_error_text(err));
    // Reached only on success, so a failed watch leaves no reference to be released.
    Root& r = roots_[key];
    if (r.text.empty()) r.text = root;
    ++r.refs;
    r.top_wd = wd;
    return {};
}

void InotifyWatcher::unwatch(const std::string& root) {
    std::lock_guard lock(mutex_);
    const std::string key = normalize_path_text(root);
    auto found = roots_.find(key);
    if (found == roots_.end()) return;
    if (--found->second.refs > 0) return;
    roots_.erase(found);
    // A directory loses its watch only when no root needs it any more: with /m and /m/a
    // registered, removing /m keeps the entries below /m/a. The IN_IGNORED that the kernel queues
    // for each removed watch later finds no entry and is skipped.
    for (auto it = dirs_.begin(); it != dirs_.end();) {
        it->second.roots.erase(key);
        if (it->second.roots.empty()) {
            inotify_rm_watch(fd_, it->first);
            it = dirs_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyWatcher::forget(int wd) {
    inotify_rm_watch(fd_, wd);
    dirs_.erase(wd);
}

void InotifyWatcher::drop_subtree(const std::string& path) {
    // Collected first, because forget() erases from the map being iterated.
    std::vector<int> gone;
    for (const auto& [wd, d] : dirs_)
        if (!d.file_root && is_at_or_below(d.path, path)) gone.push_back(wd);
    for (int wd : gone) forget(wd);
}

// Watches follow a directory through a rename, so the descriptors stay valid and only the texts
// change. Moving /m/a to /m/b turns "/m/a/x" into "/m/b" plus "/x". The root set becomes that of
// the directory it was moved into.
void InotifyWatcher::repath_subtree(const std::string& from, const std::string& to,
                                    const std::set<std::string>& roots) {
    for (auto& [wd, d] : dirs_) {
        if (d.file_root || !is_at_or_below(d.path, from)) continue;
        d.path = to + d.path.substr(from.size());
        d.roots = roots;
    }
}

void InotifyWatcher::run() {
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<Result<FileChangeEvent>> out;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the inotify descriptor, so a steady stream of events cannot delay a stop.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) continue;
        out.clear();
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            handle_buffer(buffer, static_cast<size_t>(n), out);
        }
        // Called without the lock, so the handler may itself call watch() or unwatch(), and a slow
        // one does not block other callers.
        for (auto& event : out) handler_(std::move(event));
    }
}

void InotifyWatcher::handle_buffer(const char* data, size_t len,
                                   std::vector<Result<FileChangeEvent>>& out) {
    struct PendingMove {
        uint32_t cookie;
        std::string path;
    };
    std::vector<PendingMove> moved_from;

    for (size_t off = 0; off + sizeof(inotify_event) <= len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
        // Records vary in length, as the name follows the header. The offset moves on at once, so
        // every `continue` below lands on the next record.
        off += sizeof(inotify_event) + ev->len;
        // An overflow record carries no valid descriptor, so it has to be caught before the lookup
        // would discard it.
        if (ev->mask & IN_Q_OVERFLOW) {
            out.push_back(make_error("inotify event queue overflowed; changes were lost"));
            continue;
        }
        auto it = dirs_.find(ev->wd);
        if (it == dirs_.end()) continue;
        if (ev->mask & IN_IGNORED) {
            dirs_.erase(it);
            continue;
        }
        // Copies, because the calls below insert, rewrite or erase entries of dirs_ while these
        // values are still in use.
        const std::string dir_path = it->second.path;
        const std::set<std::string> roots = it->second.roots;
        if (it->second.file_root) {
            if (ev->mask & IN_CLOSE_WRITE) out.push_back(change(ChangeKind::modify, dir_path));
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                out.push_back(change(ChangeKind::remove, dir_path));
            continue;
        }
        const std::string name = ev->len ? std::string(ev->name) : std::string();
        // Without a name the event concerns the watched directory itself. A deleted directory
        // needs nothing here, since IN_IGNORED follows and erases its entry.
        if (name.empty()) {
            // A watched root moved away: its paths no longer hold.
            if (ev->mask & IN_MOVE_SELF)
                for (const auto& [key, root] : roots_)
                    if (root.top_wd == ev->wd) drop_subtree(dir_path);
            continue;
        }
        const std::string path = join_path(dir_path, name);
        const bool is_dir = ev->mask & IN_ISDIR;
        // Files already inside are reported as one create event, and an empty directory reports
        // nothing. A file made between the watch and the listing can be reported twice, by the
        // listing and by its own event.
        auto add_new_tree = [&] {
            std::vector<std::string> files;
            if (add_tree(path, roots, &files, nullptr) >= 0 && !files.empty()) {
                FileChangeEvent e;
                e.kind = ChangeKind::create;
                e.paths = std::move(files);
                out.push_back(std::move(e));
            }
        };
        if (ev->mask & IN_CREATE) {
            if (is_dir)
                add_new_tree();
            else
                out.push_back(change(ChangeKind::create, path));
        }
        if (ev->mask & IN_CLOSE_WRITE) out.push_back(change(ChangeKind::modify, path));
        if (ev->mask & IN_DELETE) out.push_back(change(ChangeKind::remove, path));
        if (ev->mask & IN_MOVED_FROM) {
            // Both halves of a move go out as modify, one with the old path and one with the new,
            // so the kind alone does not tell whether the path still exists.
            out.push_back(change(ChangeKind::modify, path));
            if (is_dir) moved_from.push_back({ev->cookie, path});
        }
        if (ev->mask & IN_MOVED_TO) {
            out.push_back(change(ChangeKind::modify, path));
            if (is_dir) {
                // The kernel gives both halves of one rename the same cookie. A match keeps the
                // existing watches; without one the directory came from outside the watched trees
                // and has none yet.
                auto match = std::find_if(moved_from.begin(), moved_from.end(),
                                          [&](const PendingMove& m) { return m.cookie == ev->cookie; });
                if (match != moved_from.end()) {
                    repath_subtree(match->path, path, roots);
                    moved_from.erase(match);
                } else {
                    add_new_tree();
                }
            }
        }
    }
    // A directory moved out of every watched tree takes its watches along.
    // The two halves of a move are queued together, so a half left over at
    // the end of a read is a move out. Should a read split a pair, the late
    // half is taken as a directory moved in and watched and listed afresh.
    for (const auto& m : moved_from) drop_subtree(m.path);
}

}  // namespace tessary
