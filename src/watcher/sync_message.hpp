#pragma once
// What the watcher's threads pass along: changes from the file-system layer,
// tasks for the file workers and sync messages for the batch writer.
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "db/records.hpp"

namespace tessary {

enum class ChangeKind { any, access, create, modify, remove, other };

struct FileChangeEvent {
    ChangeKind kind = ChangeKind::other;
    std::vector<std::string> paths;  // native path texts
};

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
    unsigned worker_count = 4;
};

}  // namespace tessary
