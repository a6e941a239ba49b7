#pragma once
// Recursive folder watching on inotify: one watch per directory, shared by
// every root that covers it. New and moved-in directories are watched and
// scanned once; a directory renamed inside the tree is re-pathed by its move
// cookie; moved-out and deleted subtrees are dropped. Events are delivered
// on one reader thread of its own, which also stops through an eventfd.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "watcher/sync_message.hpp"

namespace tessary {

class InotifyWatcher {
public:
    // Receives each change, or an error (a lost queue), on the reader thread.
    using Handler = std::function<void(Result<FileChangeEvent>)>;

    static Result<std::unique_ptr<InotifyWatcher>> create(Handler handler);
    ~InotifyWatcher();
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    // Watches `root` and everything below it; one more reference when the
    // root is watched already. Fails with the system's error text.
    Result<void> watch(const std::string& root);
    // Drops one reference of `root`; its directories lose their watch once no
    // root covers them. Unknown roots are ignored.
    void unwatch(const std::string& root);
    // Stops the reader thread: no event is delivered after it returns.
    void stop();

    size_t watch_count() const;

private:
    struct Dir {
        std::string path;
        std::set<std::string> roots;  // comparison forms of the covering roots
        bool file_root = false;       // a watched root that is a regular file
    };
    struct Root {
        std::string text;
        int refs = 0;
        int top_wd = -1;
    };

    InotifyWatcher(int inotify_fd, int stop_fd, Handler handler);
    void run();
    void handle_buffer(const char* data, size_t len, std::vector<Result<FileChangeEvent>>& out);
    // Watches `path` and every directory below it for `roots`; appends the
    // regular files found below it to `files` when given.
    int add_tree(const std::string& path, const std::set<std::string>& roots,
                 std::vector<std::string>* files, int* error);
    int add_dir(const std::string& path, const std::set<std::string>& roots, bool top, int* error);
    void drop_subtree(const std::string& path);
    void repath_subtree(const std::string& from, const std::string& to,
                        const std::set<std::string>& roots);
    void forget(int wd);

    int fd_ = -1;
    int stop_fd_ = -1;
    Handler handler_;
    mutable std::mutex mutex_;
    std::unordered_map<int, Dir> dirs_;
    std::unordered_map<std::string, Root> roots_;
    std::thread reader_;
    bool stopped_ = false;
};

}  // namespace tessary
