#include "watcher/change_router.hpp"

#include "common/text.hpp"
#include "platform/file_status.hpp"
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
    switch (platform::entry_kind(path, false)) {
        case platform::EntryKind::file: return Found::file;
        case platform::EntryKind::folder: return Found::folder;
        case platform::EntryKind::unknown: return Found::unknown;
        default: return Found::missing;
    }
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
    // What stands at the path now: a file for the workers, a vanished path
    // for the writer.
    auto route_path = [&](const std::string& path, bool in_library, bool in_temp) {
        const Found found = probe(path);
        if (found == Found::missing) {
            send_sync(SyncRemoved{to_valid_utf8(path), in_library, false, {}});
        } else if (found == Found::file) {
            // A kind the catalog never takes would only hold a worker.
            if (media_type_from_extension(path) != MediaType::Other)
                send_task(WatchTask{path, in_library, in_temp});
        }
    };
    if (event.kind == ChangeKind::rename && event.paths.size() == 2) {
        // The old path is gone whatever stands there now; within the
        // library the move carries its favourites along.
        const std::string& from = event.paths[0];
        const std::string& to = event.paths[1];
        const auto [from_library, from_temp] = check_watched_lists(from, library, temp);
        const auto [to_library, to_temp] = check_watched_lists(to, library, temp);
        if (from_library || from_temp)
            send_sync(SyncRemoved{to_valid_utf8(from), from_library, event.folder,
                                  from_library && to_library ? to_valid_utf8(to) : std::string()});
        // A folder's files come as events of their own.
        if ((to_library || to_temp) && !event.folder) route_path(to, to_library, to_temp);
        return;
    }
    for (const std::string& path : event.paths) {
        const auto [in_library, in_temp] = check_watched_lists(path, library, temp);
        if (!in_library && !in_temp) continue;
        if (event.folder) {
            // A folder removed or moved out: everything below it went along,
            // whatever stands at its path now.
            send_sync(SyncRemoved{to_valid_utf8(path), in_library, true, {}});
            if (probe(path) == Found::file) route_path(path, in_library, in_temp);
            continue;
        }
        route_path(path, in_library, in_temp);
    }
}

}  // namespace tessary
