/*
 * Keeps inotify watches on folder trees and single files and reports their changes from one reader
 * thread. Two maps under mutex_ carry the state: dirs_ leads from a watch descriptor to its path
 * and the roots interested in it, roots_ from a comparison key to a root's text, reference count
 * and top descriptor. watch and unwatch change them for callers. run reads events, handle_buffer
 * turns them into an output list and adjusts the maps, settle_moves deals with unmatched moves,
 * and the handler then gets the list with the lock released. A folder root that vanishes is
 * awaited through its nearest existing ancestor.
 */
#include "platform/inotify_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/file_status.hpp"
#include "platform/folder_walk.hpp"
#include "platform/os_error.hpp"
#include "platform/path_rule.hpp"

namespace tessary::platform {

namespace {

// IN_CLOSE_WRITE rather than IN_MODIFY: one event per finished write.
constexpr uint32_t kDirMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK |
                              IN_ONLYDIR;
// A root that is a single file has no entries below it, so only events about the file itself are
// asked for.
constexpr uint32_t kFileMask = IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// Waiting for an absent root below this folder; added to whatever the
// folder's watch asks for already.
constexpr uint32_t kAwaitMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// The second half of a move is looked for this long, a few times, before a
// first half is taken for a move out of the trees.
constexpr int kPairWaitMs = 5;
// Eight waits of 5 ms hold a batch back for about 40 ms at most, not counting the time spent
// handling events.
constexpr int kPairWaitReads = 8;

constexpr std::string_view kSkippedFolderText = "the program's own data folder is never watched";

// The character after the prefix must be a slash, so "/ab" is not below "/a". A dir that ends in a
// slash, such as "/", brings its own.
bool is_at_or_below(const std::string& path, const std::string& dir) {
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/' || dir.back() == '/');
}

FileChangeEvent change(ChangeKind kind, std::string path, bool folder = false) {
    FileChangeEvent e;
    e.kind = kind;
    e.paths.push_back(std::move(path));
    e.folder = folder;
    return e;
}

// "/x/y" -> "/x", "/x" -> "/", "/" -> "" (none).
std::string parent_text(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/" || p.empty()) return {};
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

}  // namespace

Result<std::unique_ptr<TreeWatcher>> TreeWatcher::create(Handler handler) {
    TESSARY_TRY(watcher, InotifyWatcher::create(std::move(handler)));
    return std::unique_ptr<TreeWatcher>(std::move(watcher));
}

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create(Handler handler) {
    // Non-blocking, so that a read that finds nothing returns to the loop in run instead of
    // holding up the reader where a stop could not reach it.
    UniqueFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) return make_error(os_error_text(errno));
    UniqueFd stop_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stop_fd) return make_error(os_error_text(errno));
    std::unique_ptr<InotifyWatcher> w(new InotifyWatcher(std::move(fd), std::move(stop_fd), std::move(handler)));
    try {
        // The thread starts last, when descriptors and handler are in place, because run uses them
        // at once.
        w->reader_ = std::thread([p = w.get()] { p->run(); });
    } catch (const std::system_error& e) {
        return make_error(e.what());  // the destructor closes both descriptors
    }
    return w;
}

InotifyWatcher::InotifyWatcher(UniqueFd inotify_fd, UniqueFd stop_fd, Handler handler)
    : fd_(std::move(inotify_fd)), stop_fd_(std::move(stop_fd)), handler_(std::move(handler)) {}

InotifyWatcher::~InotifyWatcher() { stop(); }

void InotifyWatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call returns here, which lets the destructor call stop again after an explicit
        // one.
        if (stopped_) return;
        stopped_ = true;
    }
    const uint64_t one = 1;
    // The reader sleeps in poll without a timeout, and this write wakes it. The counter is never
    // read back, so the descriptor stays readable and the wake-up cannot be missed.
    [[maybe_unused]] ssize_t n = ::write(stop_fd_.get(), &one, sizeof one);
    // A thread cannot join itself, so a stop called from within the handler does not wait for the
    // reader.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

size_t InotifyWatcher::watch_count() const {
    std::lock_guard lock(mutex_);
    // Folders watched only because an absent root is awaited below them have no roots and are not
    // counted.
    return size_t(std::count_if(dirs_.begin(), dirs_.end(), [](const auto& d) { return !d.second.roots.empty(); }));
}

Result<int> InotifyWatcher::add_dir(const std::string& path, const std::set<std::string>& roots, bool top) {
    // Below a root, links are not followed.
    const int wd = inotify_add_watch(fd_.get(), path.c_str(), kDirMask | (top ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) return make_error(os_error_text(errno));
    // inotify gives the same descriptor for the same folder, so overlapping roots meet in one
    // entry. The first path is kept and the root keys are added. The mask set above replaces an
    // earlier one, but it contains the events kAwaitMask asks for, so roots waiting here are still
    // woken.
    Dir& d = dirs_[wd];
    if (d.path.empty()) d.path = path;
    d.roots.insert(roots.begin(), roots.end());
    return wd;
}

void InotifyWatcher::skip_folder(SkippedFolder folder) {
    std::lock_guard lock(mutex_);
    skipped_ = std::move(folder);
}

Result<InotifyWatcher::AddedTree> InotifyWatcher::add_tree(const std::string& path,
                                                           const std::set<std::string>& roots, bool top,
                                                           bool list_files) {
    // A root is judged by its real path, a folder made below one by what it is.
    struct stat st {};
    // holds resolves the whole path and so also catches a root deep inside the skipped folder.
    // Below a root, comparing the entry itself is enough, as the walk does not enter the skipped
    // folder.
    if (top ? skipped_.holds(path)
            : ::lstat(path.c_str(), &st) == 0 && skipped_.is(st.st_dev, st.st_ino))
        return make_error(std::string(kSkippedFolderText));
    // Only a failure on the top folder fails the call; its descriptor is what a root keeps as
    // top_wd.
    TESSARY_TRY(wd, add_dir(path, roots, top));
    AddedTree added{wd, {}};
    // Watch first, then list: a file written right after its folder was made
    // is either listed here or reported by the new watch. A folder below that
    // cannot be watched is still listed; its changes go unseen.
    walk_tree(
        path,
        [&](std::string&& file) {
            if (list_files) added.files.push_back(std::move(file));
        },
        [&](const std::string& dir) { (void)add_dir(dir, roots, false); }, {}, &skipped_);
    return added;
}

Result<int> InotifyWatcher::watch_root(const std::string& root, const std::string& key, mode_t mode) {
    // Files already present under a new root are not listed or reported here; only later changes
    // are.
    if (S_ISDIR(mode)) {
        TESSARY_TRY(added, add_tree(root, {key}, true, false));
        return added.wd;
    }
    // A root that is neither folder nor regular file, such as a FIFO, gets the system's "not a
    // directory" text.
    if (!S_ISREG(mode)) return make_error(os_error_text(ENOTDIR));
    if (skipped_.holds(root)) return make_error(std::string(kSkippedFolderText));
    const int wd = inotify_add_watch(fd_.get(), root.c_str(), kFileMask);
    if (wd < 0) return make_error(os_error_text(errno));
    Dir& d = dirs_[wd];
    d.path = root;
    d.roots.insert(key);
    // Marks the entry so that subtree moves and removals pass it by and its events are reported
    // under the root's own path.
    d.file_root = true;
    return wd;
}

Result<void> InotifyWatcher::watch(const std::string& root) {
    std::lock_guard lock(mutex_);
    const std::string key = path_comparison_form(root);
    auto found = roots_.find(key);
    // A descriptor number alone does not prove a live watch: for a file root, IN_IGNORED removes
    // the entry from dirs_ and leaves top_wd as it was. Such a root is watched anew below.
    if (found != roots_.end() && found->second.top_wd >= 0 && dirs_.count(found->second.top_wd)) {
        ++found->second.refs;
        return {};
    }
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return make_error(os_error_text(errno));
    // The root is recorded only after its watch stands, so a failed call leaves no new entry in
    // roots_.
    TESSARY_TRY(wd, watch_root(root, key, st.st_mode));
    stop_awaiting(key);  // an absent root that is back
    Root& r = roots_[key];
    if (r.text.empty()) r.text = root;
    ++r.refs;
    r.top_wd = wd;
    return {};
}

// Each watch that succeeded needs one unwatch. With two references the first call only lowers the
// count, and the second takes the watches down. An unknown root is ignored.
void InotifyWatcher::unwatch(const std::string& root) {
    std::lock_guard lock(mutex_);
    const std::string key = path_comparison_form(root);
    auto found = roots_.find(key);
    if (found == roots_.end()) return;
    if (--found->second.refs > 0) return;
    // The root goes before its watches, so await_root, which looks it up in roots_, can no longer
    // bring it back.
    roots_.erase(found);
    stop_awaiting(key);
    release_root(key);
}

// Removing a watch makes the kernel queue IN_IGNORED for it; with the entry gone, handle_buffer
// passes over that event and others still queued.
void InotifyWatcher::forget(int wd) {
    inotify_rm_watch(fd_.get(), wd);
    dirs_.erase(wd);
}

void InotifyWatcher::forget_if_unused(int wd) {
    // A folder may serve several roots and be waited on by others; its watch goes only when both
    // sets are empty.
    auto it = dirs_.find(wd);
    if (it != dirs_.end() && it->second.roots.empty() && it->second.awaiting.empty()) forget(wd);
}

void InotifyWatcher::release_root(const std::string& key) {
    // Descriptors are collected first because forget erases from dirs_, which must not happen
    // while the loop runs over it.
    std::vector<int> touched;
    for (auto& [wd, d] : dirs_)
        if (d.roots.erase(key)) touched.push_back(wd);
    for (int wd : touched) forget_if_unused(wd);
}

void InotifyWatcher::stop_awaiting(const std::string& key) {
    std::vector<int> touched;
    for (auto& [wd, d] : dirs_)
        if (d.awaiting.erase(key)) touched.push_back(wd);
    for (int wd : touched) forget_if_unused(wd);
}

// Watches a root again if its folder is back, else waits on the nearest ancestor that can be
// watched. It does nothing for a root that was unwatched or has a live top_wd, so repeated keys do
// no harm. The limit on rounds ends the loop when the folder is there but add_tree keeps failing.
void InotifyWatcher::await_root(const std::string& key, Output& out) {
    auto found = roots_.find(key);
    if (found == roots_.end() || found->second.top_wd >= 0) return;
    const std::string text = found->second.text;
    // A folder on the way may be made between looking and watching: look
    // again once the watch stands, and go deeper when it is there.
    for (int round = 0; round < 64; ++round) {
        if (is_directory(text)) {
            // Back again: watched and listed afresh, its files reported as new.
            if (auto added = add_tree(text, {key}, true, true)) {
                roots_[key].top_wd = added->wd;
                if (!added->files.empty()) {
                    FileChangeEvent e;
                    e.kind = ChangeKind::create;
                    e.paths = std::move(added->files);
                    out.push_back(std::move(e));
                }
                return;
            }
        }
        // For "/m/disk/photos" with only "/m" present, the climb passes "/m/disk", watches "/m"
        // and leaves below at "/m/disk", the folder whose creation matters next.
        std::string below = text;  // the next folder on the way to the root
        int watched = -1;
        for (std::string a = parent_text(text); !a.empty(); below = a, a = parent_text(a)) {
            if (!is_directory(a)) continue;
            // The path may already be watched as part of another root; IN_MASK_ADD widens that
            // watch instead of cutting its events down.
            watched = inotify_add_watch(fd_.get(), a.c_str(), kAwaitMask);
            if (watched < 0) continue;
            Dir& d = dirs_[watched];
            if (d.path.empty()) d.path = a;
            d.awaiting.insert(key);
            break;
        }
        // If below has appeared in the meantime, its creation may have come before the watch, so
        // waiting could last for ever; the wait is undone and the next round starts nearer to the
        // root.
        if (watched < 0 || !is_directory(below)) return;  // waiting
        dirs_[watched].awaiting.erase(key);
        forget_if_unused(watched);
    }
}

// Takes down the watches at and below a folder that has left the trees. Everything is collected
// before await_root runs, because that call adds and removes entries in dirs_.
void InotifyWatcher::drop_subtree(const std::string& path, Output& out) {
    std::vector<int> gone;
    std::vector<std::string> rewait;
    for (const auto& [wd, d] : dirs_) {
        if (d.file_root || !is_at_or_below(d.path, path)) continue;
        gone.push_back(wd);
        rewait.insert(rewait.end(), d.awaiting.begin(), d.awaiting.end());
    }
    for (int wd : gone) forget(wd);
    // Roots inside the subtree are absent now, and so is an ancestor that
    // roots were waiting on.
    for (auto& [key, root] : roots_)
        if (root.top_wd >= 0 && std::find(gone.begin(), gone.end(), root.top_wd) != gone.end()) {
            // await_root leaves a root with a top_wd of 0 or more alone, so the mark must come
            // before the call.
            root.top_wd = -1;
            rewait.push_back(key);
        }
    for (const auto& key : rewait) await_root(key, out);
}

// Renames the entries of a folder moved within the trees, whose watches went along with it. They
// take the roots of the new place, which may differ from those of the old one.
void InotifyWatcher::repath_subtree(const std::string& from, const std::string& to,
                                    const std::set<std::string>& roots, Output& out) {
    std::vector<int> moved;
    std::vector<std::string> rewait;
    for (auto& [wd, d] : dirs_) {
        if (d.file_root || !is_at_or_below(d.path, from)) continue;
        // Moving "/w/a" to "/w/b" turns "/w/a/sub" into "/w/b" plus "/sub".
        d.path = to + d.path.substr(from.size());
        d.roots = roots;
        moved.push_back(wd);
        rewait.insert(rewait.end(), d.awaiting.begin(), d.awaiting.end());
        // Roots waiting here wait for a path under the old name, so they must look for an ancestor
        // again.
        d.awaiting.clear();
    }
    // A root inside the moved folder no longer names it.
    for (auto& [key, root] : roots_)
        if (root.top_wd >= 0 && std::find(moved.begin(), moved.end(), root.top_wd) != moved.end()) {
            root.top_wd = -1;
            rewait.push_back(key);
        }
    for (const auto& key : rewait) await_root(key, out);
}

void InotifyWatcher::settle_moves(Output& out) {
    // A directory moved out of every watched tree takes its watches along;
    // its event stays a folder removal. A file's stays a removal.
    std::vector<PendingMove> unpaired = std::move(pending_moves_);
    pending_moves_.clear();
    for (const auto& m : unpaired)
        if (m.is_dir) drop_subtree(m.path, out);
}

void InotifyWatcher::run() {
    // Aligned because events are read in place through a cast. One buffer serves both reads below,
    // as each batch is parsed before the next overwrites it.
    alignas(inotify_event) char buffer[64 * 1024];
    Output out;
    for (;;) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0) continue;
        // The output spans the first read and the extra ones, so that a late second half can still
        // replace the removal in its slot.
        out.clear();
        bool unpaired;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            handle_buffer(buffer, static_cast<size_t>(n), out);
            unpaired = !pending_moves_.empty();
        }
        // The second half of a move may be in the next read.
        for (int extra = 0; unpaired && extra < kPairWaitReads; ++extra) {
            pollfd p{fd_.get(), POLLIN, 0};
            // A quiet wait ends the search at once; the count limits it only while other events
            // keep coming.
            if (::poll(&p, 1, kPairWaitMs) <= 0) break;
            const ssize_t more = ::read(fd_.get(), buffer, sizeof buffer);
            if (more <= 0) break;
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            handle_buffer(buffer, static_cast<size_t>(more), out);
            unpaired = !pending_moves_.empty();
        }
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            settle_moves(out);
        }
        // The lock is free here, so a handler may call watch or unwatch, which take it themselves.
        for (auto& event : out) handler_(std::move(event));
    }
}

void InotifyWatcher::handle_buffer(const char* data, size_t len, Output& out) {
    for (size_t off = 0; off + sizeof(inotify_event) <= len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(data + off);
        // The step is taken before any `continue`, so a passed-over event cannot stall the loop. A
        // header of 16 bytes with a name field of 16 moves on by 32.
        off += sizeof(inotify_event) + ev->len;
        // An overflow belongs to no watch and carries descriptor -1, so it must be caught before
        // the lookup drops it.
        if (ev->mask & IN_Q_OVERFLOW) {
            out.push_back(make_error("inotify event queue overflowed; changes were lost"));
            continue;
        }
        auto it = dirs_.find(ev->wd);
        if (it == dirs_.end()) continue;
        const bool is_dir = ev->mask & IN_ISDIR;
        // The name is padded with NUL bytes to fill its field; building from the pointer stops at
        // the first one. An event on the watched folder itself has no name.
        const std::string name = ev->len ? std::string(ev->name) : std::string();
        if (ev->mask & IN_IGNORED) {
            // The watch is gone with its folder: roots waiting here look further up.
            std::set<std::string> waiting = std::move(it->second.awaiting);
            dirs_.erase(it);
            for (const auto& key : waiting) await_root(key, out);
            continue;
        }
        if (!it->second.awaiting.empty()) {
            std::vector<std::string> woken;
            const std::set<std::string>& awaiting = it->second.awaiting;
            if (name.empty() && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                woken.assign(awaiting.begin(), awaiting.end());
            } else if (is_dir && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
                // Only a folder on the way to a root wakes it: with "/m/disk/photos" awaited in
                // "/m", "/m/disk" does and "/m/other" does not.
                const std::string candidate = join_path(it->second.path, name);
                for (const auto& key : awaiting) {
                    auto r = roots_.find(key);
                    if (r != roots_.end() && is_at_or_below(r->second.text, candidate)) woken.push_back(key);
                }
            }
            // The keys are taken off first, because await_root may choose this same folder again
            // and its new entry must stay.
            for (const auto& key : woken) it->second.awaiting.erase(key);
            for (const auto& key : woken) await_root(key, out);
            forget_if_unused(ev->wd);
            // The calls above may have removed this entry, so the iterator is looked up afresh.
            it = dirs_.find(ev->wd);
            if (it == dirs_.end()) continue;
        }
        if (it->second.roots.empty()) continue;  // only waits for a root below it
        // Copies, because adding, dropping or renaming trees below changes dirs_ and the sets in
        // it while these are still needed.
        const std::string dir_path = it->second.path;
        const std::set<std::string> roots = it->second.roots;
        if (it->second.file_root) {
            if (ev->mask & IN_CLOSE_WRITE) out.push_back(change(ChangeKind::modify, dir_path));
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                out.push_back(change(ChangeKind::remove, dir_path));
            continue;
        }
        if (name.empty()) {
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // A watched root deleted or moved away: its paths no longer
                // hold, and it is waited for. Its items stay, as for a disk
                // that is away; deleted files went one by one already.
                std::vector<std::string> gone;
                // A subfolder's own deletion or move finds no root here and does nothing; the
                // watch on its parent reports it by name.
                for (const auto& [key, root] : roots_)
                    if (root.top_wd == ev->wd) gone.push_back(key);
                // The mark comes first so that drop_subtree and await_root see these roots as
                // absent.
                for (const auto& key : gone) roots_[key].top_wd = -1;
                // A moved folder keeps its watches alive below it, so they are taken down here. A
                // deleted one loses them through IN_IGNORED.
                if (!gone.empty() && (ev->mask & IN_MOVE_SELF)) drop_subtree(dir_path, out);
                for (const auto& key : gone) {
                    release_root(key);
                    await_root(key, out);
                }
            }
            continue;
        }
        const std::string path = join_path(dir_path, name);
        auto add_new_tree = [&] {
            // Files may be written before the new watch stands, so those found are reported as
            // created. One written just after may also bring its own event, so a handler must
            // accept repeats. An empty folder reports nothing.
            auto added = add_tree(path, roots, false, true);
            if (added && !added->files.empty()) {
                FileChangeEvent e;
                e.kind = ChangeKind::create;
                e.paths = std::move(added->files);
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
        if (ev->mask & IN_DELETE) out.push_back(change(ChangeKind::remove, path, is_dir));
        if (ev->mask & IN_MOVED_FROM) {
            // A removal until the second half shows up and makes it a rename.
            out.push_back(change(ChangeKind::remove, path, is_dir));
            // The slot is the index of the removal just added. The output only grows within a
            // batch, so the index stays valid.
            pending_moves_.push_back(PendingMove{ev->cookie, path, is_dir, out.size() - 1});
        }
        if (ev->mask & IN_MOVED_TO) {
            auto match = std::find_if(pending_moves_.begin(), pending_moves_.end(),
                                      [&](const PendingMove& m) { return m.cookie == ev->cookie; });
            if (match != pending_moves_.end()) {
                FileChangeEvent renamed;
                renamed.kind = ChangeKind::rename;
                renamed.paths = {match->path, path};
                renamed.folder = match->is_dir;
                // The rename takes the removal's place, which keeps it in order with the events
                // around it and leaves no removal for a file that still exists.
                out[match->slot] = std::move(renamed);
                // Copied out because the erase on the next step destroys the entry it comes from.
                const std::string from = match->path;
                pending_moves_.erase(match);
                if (is_dir) {
                    // Must run before add_new_tree: the moved folders keep their descriptors, and
                    // add_dir does not overwrite a path that is already set, so the old names
                    // would stay.
                    repath_subtree(from, path, roots, out);
                    add_new_tree();  // its files under their new paths
                }
            } else {
                // Moved in from outside the trees.
                out.push_back(change(ChangeKind::modify, path));
                if (is_dir) add_new_tree();
            }
        }
    }
}

}  // namespace tessary::platform
