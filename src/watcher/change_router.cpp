#include "watcher/change_router.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "common/text.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"
#include "watcher/path_compare.hpp"

namespace tessary {

namespace {

enum class Found { missing, file, folder, unknown };

// The scan's rule: regular files only, links not followed. A link, a FIFO or
// a socket in a file's place counts as the file gone; an entry that cannot
// be examined (no access, an I/O error) is left as it is.
Found probe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Found::missing : Found::unknown;
    if (S_ISREG(st.st_mode)) return Found::file;
    return S_ISDIR(st.st_mode) ? Found::folder : Found::missing;
}

bool under_any(const std::string& path, FolderList& list) {
    std::lock_guard lock(list.mutex);
    for (const auto& entry : list.folders)
        if (path_is_under(path, entry)) return true;
    return false;
}

}  // namespace

std::pair<bool, bool> check_watched_lists(const std::string& path, FolderList& library,
                                          FolderList& temp) {
    const bool in_library = under_any(path, library);
    const bool in_temp = under_any(path, temp);
    return {in_library, in_temp};
}

void route_change_event(const FileChangeEvent& event, FolderList& library, FolderList& temp,
                        const std::function<void(WatchTask)>& send_task,
                        const std::function<void(SyncMessage)>& send_sync) {
    if (event.kind == ChangeKind::any || event.kind == ChangeKind::access) return;
    for (const std::string& path : event.paths) {
        const auto [in_library, in_temp] = check_watched_lists(path, library, temp);
        if (!in_library && !in_temp) continue;
        const Found found = probe(path);
        if (found == Found::missing) {
            send_sync(SyncRemoved{to_valid_utf8(path), in_library});
        } else if (found == Found::file) {
            // A kind the catalog never takes would only hold a worker.
            if (media_type_from_extension(path) != MediaType::Other)
                send_task(WatchTask{path, in_library, in_temp});
        }
    }
}

}  // namespace tessary
