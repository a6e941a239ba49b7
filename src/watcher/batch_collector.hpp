#pragma once
// The batch writer's pending state, kept apart from its thread and its clock
// so the flush rules can be driven step by step: changes of one path merge,
// and a batch is flushed when it is large, quiet or old enough.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "watcher/sync_message.hpp"

namespace tessary {

struct BatchFlush {
    std::vector<MediaItem> created;      // every item, library and temporary
    std::vector<std::string> deleted;    // removed paths in comparison form
    std::vector<MediaItem> to_store;     // library items
    std::vector<std::string> to_delete;  // library removals, as their original texts
};

class BatchCollector {
public:
    using Clock = std::chrono::steady_clock;

    explicit BatchCollector(const WatcherTiming& timing) : timing_(timing) {}

    void add(SyncMessage message, Clock::time_point now);
    size_t pending() const { return items_.size() + removals_.size(); }
    // Whether the flush rules hold at `now` (false when nothing is pending).
    bool due(Clock::time_point now) const;
    // Empties the pending state into one flush.
    BatchFlush take();

private:
    struct PendingItem {
        MediaItem item;
        bool in_library = false;
        bool in_temp = false;
    };
    struct PendingRemoval {
        bool in_library = false;
        std::vector<std::string> library_texts;  // the texts to delete rows by
    };

    WatcherTiming timing_;
    std::unordered_map<std::string, PendingItem> items_;
    std::unordered_map<std::string, PendingRemoval> removals_;
    std::optional<Clock::time_point> first_pending_at_;
    std::optional<Clock::time_point> last_message_at_;
};

}  // namespace tessary
