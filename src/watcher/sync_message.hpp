#pragma once
// What the watcher's threads pass along: changes from the file-system layer,
// tasks for the file workers and sync messages for the batch writer.
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "model/records.hpp"
#include "platform/tree_watcher.hpp"

namespace tessary {

using platform::ChangeKind;
using platform::FileChangeEvent;

struct WatchTask {
    std::string path;
    bool in_library = false;
    bool in_temp = false;
};

struct SyncItem {
    MediaItem item;
    bool in_library = false;
    bool in_temp = false;
};

struct SyncRemoved {
    std::string path;  // valid UTF-8, not in comparison form
    bool in_library = false;
    // The path was a folder: its items, at any depth, went with it.
    bool folder = false;
    // Renamed or moved to this path (valid UTF-8) inside the library: its
    // favourites go along to the new path. Empty otherwise.
    std::string moved_to;
};

using SyncMessage = std::variant<SyncItem, SyncRemoved>;

// The watcher's timing; tests shorten it.
struct WatcherTiming {
    unsigned stable_attempts = 12;
    std::chrono::milliseconds stable_delay{250};
    std::chrono::milliseconds batch_poll{100};
    size_t batch_max_pending = 250;
    std::chrono::milliseconds batch_quiet{600};
    std::chrono::milliseconds batch_max_age{1500};
    // Total time the close-time flush may take.
    std::chrono::milliseconds close_budget{1000};
    // A batch the catalog refuses (busy, full) is kept and tried again after
    // a pause that doubles from the first to the longest.
    std::chrono::milliseconds retry_first{250};
    std::chrono::milliseconds retry_longest{8000};
    // While a batch waits for the catalog, at most this many changed files
    // are held; later ones are dropped with a note (the next quick rescan
    // finds them on disk).
    size_t retry_max_items = 20000;
    // Changes made up to this long before the watcher started count as made
    // during its start: file times come from a coarser clock.
    std::chrono::milliseconds start_time_margin{1000};
    unsigned worker_count = 4;
};

}  // namespace tessary
