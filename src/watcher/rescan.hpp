#pragma once
// The rescans that compare disk and catalog: the quick rescan's walk of the
// watched folders against the catalog's path times, the paths it takes for
// vanished, and the cleanup's choice of items to drop.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/records.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

// Each catalog path text with its stored modification time.
using CatalogPathTimes = std::unordered_map<std::string, int64_t>;

// What the walk of the watched folders found.
struct RescanWalk {
    std::vector<std::string> queue;  // new and changed files that can give a record, in walk order
    uint64_t total_scanned = 0;      // every regular file walked
    std::unordered_set<std::string> seen;  // the path text of every file walked
    // Watched roots that cannot be listed now (an unplugged disk, a lost
    // mount): their items are kept rather than taken for deleted.
    std::vector<std::string> unreadable;
};

// Walks every watched folder that exists, in the list's order, asking the
// watcher to watch it, and compares each regular file's modification time
// with the catalog's: an equal time is passed over, anything else queued
// unless it can give no record. `own` (the data folder) is not walked.
RescanWalk walk_and_compare(const std::vector<std::string>& folders, const CatalogPathTimes& catalog,
                            WatcherState& watcher, const platform::SkippedFolder& own = {});

// What a rescan stored: the records of the queue that reached the catalog.
struct StoredCounts {
    uint64_t added = 0;    // paths the catalog did not hold before the rescan
    uint64_t updated = 0;  // paths it held with another time
};
// Counts one stored chunk. A queued file that gave no record after all (it
// changed meanwhile, it could not be read) or that was not written is in
// neither count.
void count_stored(const CatalogPathTimes& catalog, const std::vector<MediaItem>& stored, StoredCounts& counts);

// The catalog paths the walk did not see whose file is really gone (not
// merely unexaminable) and that lie under no unreadable root.
std::vector<std::string> vanished_paths(const CatalogPathTimes& catalog, const RescanWalk& walk);

// The cleanup's choice: catalog paths whose file is gone (outside every
// unreadable root), that no watched folder contains by whole components, or
// that lie in `own` (the data folder). A path that cannot be examined is
// kept.
std::vector<std::string> paths_to_clean_up(const std::vector<std::string>& folders,
                                           const CatalogPathTimes& catalog,
                                           const platform::SkippedFolder& own = {});

}  // namespace tessary
