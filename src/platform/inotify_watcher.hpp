#pragma once
// The Linux back end of TreeWatcher, on inotify: one watch per directory,
// shared by every root that covers it. New and moved-in directories are
// watched and scanned once; a file or directory renamed inside the trees is reported as
// one rename (the two halves paired by their move cookie) and a renamed
// directory is re-pathed and listed under its new name; moved-out and
// deleted subtrees are dropped and reported as folder removals. A root that
// is deleted or moved away is waited for: its nearest existing ancestor is
// watched until the root is back, and it is then watched and listed again.
// Events are delivered on one reader thread of its own, which also stops
// through an eventfd.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "platform/tree_watcher.hpp"
#include "platform/unique_fd.hpp"

namespace tessary::platform {

class InotifyWatcher final : public TreeWatcher {
public:
    static Result<std::unique_ptr<InotifyWatcher>> create(Handler handler);
    ~InotifyWatcher() override;
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    Result<void> watch(const std::string& root) override;
    void unwatch(const std::string& root) override;
    void skip_folder(SkippedFolder folder) override;
    void stop() override;
    size_t watch_count() const override;

private:
    struct Dir {
        std::string path;
        std::set<std::string> roots;     // comparison forms of the covering roots
        std::set<std::string> awaiting;  // absent roots whose nearest existing ancestor this is
        bool file_root = false;          // a watched root that is a regular file
    };
    struct Root {
        std::string text;
        int refs = 0;
        int top_wd = -1;  // -1 while the root is absent
    };
    // The first half of a move, waiting for its second.
    struct PendingMove {
        uint32_t cookie;
        std::string path;
        bool is_dir;
        size_t slot;  // its event's place in the output
    };
    using Output = std::vector<Result<FileChangeEvent>>;

    InotifyWatcher(UniqueFd inotify_fd, UniqueFd stop_fd, Handler handler);
    void run();
    void handle_buffer(const char* data, size_t len, Output& out);
    // Halves of moves still unpaired are moves out of the trees.
    void settle_moves(Output& out);
    // A directory's watch, with the regular files below it when they were
    // asked for.
    struct AddedTree {
        int wd = -1;
        std::vector<std::string> files;
    };
    // Watches `path` and every directory below it for `roots`, listing the
    // regular files below it with `list_files`. `top`: the path is a root,
    // followed when it is a link. Fails with the system's error text.
    Result<AddedTree> add_tree(const std::string& path, const std::set<std::string>& roots, bool top,
                               bool list_files);
    Result<int> add_dir(const std::string& path, const std::set<std::string>& roots, bool top);
    // The watch of a root (its key `key`) that is a folder, with everything
    // below it, or a regular file.
    Result<int> watch_root(const std::string& root, const std::string& key, mode_t mode);
    void drop_subtree(const std::string& path, Output& out);
    void repath_subtree(const std::string& from, const std::string& to,
                        const std::set<std::string>& roots, Output& out);
    // Removes the root's key from every directory; a directory left with no
    // root and nothing to wait for loses its watch.
    void release_root(const std::string& key);
    void forget_if_unused(int wd);
    void forget(int wd);
    // Waits for an absent root: watches its nearest existing ancestor, or,
    // when the root exists again, watches and lists it (into `out`).
    void await_root(const std::string& key, Output& out);
    void stop_awaiting(const std::string& key);

    UniqueFd fd_;
    UniqueFd stop_fd_;
    Handler handler_;
    mutable std::mutex mutex_;
    std::unordered_map<int, Dir> dirs_;
    std::unordered_map<std::string, Root> roots_;
    std::vector<PendingMove> pending_moves_;
    SkippedFolder skipped_;
    std::thread reader_;
    bool stopped_ = false;
};

}  // namespace tessary::platform
