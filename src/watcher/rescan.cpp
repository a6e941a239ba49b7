#include "watcher/rescan.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "common/text.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"
#include "watcher/path_compare.hpp"

namespace tessary {

namespace {

// The watched roots that cannot be listed now (an unplugged disk, a lost
// mount): their items are kept rather than taken for deleted.
std::vector<std::string> unreadable_roots(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders)
        if (!platform::folder_readable(f)) out.push_back(f);
    return out;
}

bool under_any(const std::string& path, const std::vector<std::string>& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& r) { return path_is_under(path, r); });
}

// Compares one folder's files with the catalog, in walk order.
void compare_folder(const std::string& folder, const CatalogPathTimes& catalog, RescanWalk& walk,
                    const platform::SkippedFolder& own) {
    // The times are read on the pool: one attribute read per file is most
    // of a rescan of unchanged folders.
    std::vector<std::string> files = platform::walk_regular_files(folder, &own);
    std::vector<FileLook> looks(files.size());
    tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) { looks[i] = look_at_file(files[i]); });
    walk.total_scanned += files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        std::string key = to_valid_utf8(files[i]);
        auto found = catalog.find(key);
        const bool unchanged = found != catalog.end() && found->second == looks[i].modified_seconds;
        walk.seen.insert(std::move(key));
        // A file that can give no record (an unsupported kind, an empty
        // file) would be queued, built and reported again on every rescan.
        if (unchanged || !can_give_record(files[i], looks[i])) continue;
        walk.queue.push_back(std::move(files[i]));
    }
}

}  // namespace

RescanWalk walk_and_compare(const std::vector<std::string>& folders, const CatalogPathTimes& catalog,
                            WatcherState& watcher, const platform::SkippedFolder& own) {
    RescanWalk walk;
    walk.seen.reserve(catalog.size() + 1024);
    for (const auto& folder : folders) {
        if (!platform::path_exists(folder)) {
            walk.unreadable.push_back(folder);
            continue;
        }
        if (!platform::folder_readable(folder)) walk.unreadable.push_back(folder);
        (void)add_library_watch(watcher, folder);  // already watched, or no watcher: nothing changes
        compare_folder(folder, catalog, walk, own);
    }
    return walk;
}

void count_stored(const CatalogPathTimes& catalog, const std::vector<MediaItem>& stored, StoredCounts& counts) {
    // A record's path is the walk's key of its file.
    for (const MediaItem& item : stored) ++(catalog.count(item.path) ? counts.updated : counts.added);
}

std::vector<std::string> vanished_paths(const CatalogPathTimes& catalog, const RescanWalk& walk) {
    std::vector<std::string> vanished;
    for (const auto& [path, time] : catalog) {
        if (walk.seen.count(path)) continue;
        // Only a file that is really gone loses its item: one that cannot be
        // examined (no access, an I/O error) keeps it.
        if (platform::locate_catalog_path(path).presence != platform::Presence::gone) continue;
        if (under_any(path, walk.unreadable)) continue;  // its disk may only be away
        vanished.push_back(path);
    }
    return vanished;
}

std::vector<std::string> paths_to_clean_up(const std::vector<std::string>& folders,
                                           const CatalogPathTimes& catalog, const platform::SkippedFolder& own) {
    const std::vector<std::string> unreadable = unreadable_roots(folders);
    const std::vector<std::string> own_texts = own.texts_below(folders);
    std::vector<std::string> marked;
    for (const auto& [path, time] : catalog) {
        if (under_any(path, own_texts)) {
            marked.push_back(path);
            continue;
        }
        const platform::Presence presence = platform::locate_catalog_path(path).presence;
        if (presence == platform::Presence::unknown) continue;  // cannot be examined: kept
        if (presence == platform::Presence::gone) {
            if (!under_any(path, unreadable)) marked.push_back(path);
            continue;
        }
        const bool kept = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            return folder_contains_by_components(f, path);
        });
        if (!kept) marked.push_back(path);
    }
    return marked;
}

}  // namespace tessary
