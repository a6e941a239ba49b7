#pragma once
// Recursive folder watching: one interface, one back end per system
// (inotify on Linux). Each watched root covers everything below it; changes
// are delivered on a thread of the back end's own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/folder_walk.hpp"

namespace tessary::platform {

// `rename`: one entry moved from paths[0] to paths[1], both inside the
// watched trees (the two halves of one move, paired by the system).
enum class ChangeKind { any, access, create, modify, remove, other, rename };

struct FileChangeEvent {
    ChangeKind kind = ChangeKind::other;
    std::vector<std::string> paths;  // native path texts
    // A remove or rename of a folder: everything below the path went with it.
    bool folder = false;
};

class TreeWatcher {
public:
    // Receives each change, or an error (a lost queue), on the watcher's thread.
    using Handler = std::function<void(Result<FileChangeEvent>)>;

    // The system's back end, its thread running.
    static Result<std::unique_ptr<TreeWatcher>> create(Handler handler);
    virtual ~TreeWatcher() = default;

    // Watches `root` and everything below it; one more reference when the
    // root is watched already. Fails with the system's error text.
    virtual Result<void> watch(const std::string& root) = 0;
    // Drops one reference of `root`; its folders are no longer watched once
    // no root covers them. Unknown roots are ignored.
    virtual void unwatch(const std::string& root) = 0;
    // Leaves `folder` and everything below it unwatched from now on (the
    // program's own data folder): a root inside it is refused, and it is
    // never entered below a root.
    virtual void skip_folder(SkippedFolder folder) = 0;
    // Stops the thread: no change is delivered after it returns.
    virtual void stop() = 0;

    // Folders watched for the roots (not counting those that only wait for
    // an absent root).
    virtual size_t watch_count() const = 0;
};

}  // namespace tessary::platform
