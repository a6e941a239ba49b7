#pragma once
// The batch writer's pending state, kept apart from its thread and its clock
// so the flush rules can be driven step by step: changes of one path merge,
// and a batch is flushed when it is large, quiet or old enough. A batch the
// catalog refused comes back in, ahead of the changes that came since, and
// waits out a pause first.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "watcher/sync_message.hpp"

namespace tessary {

// A rename or move inside the library: favourites of `from` (a file, or a
// folder and what lies below it) belong to `to` from now on.
struct LibraryMove {
    std::string from;
    std::string to;
    bool folder = false;
};

struct BatchFlush {
    std::vector<MediaItem> to_store;            // library items (some also in a temporary folder)
    std::vector<MediaItem> temp_items;          // items of temporary folders only: reported, never stored
    std::vector<std::string> to_delete;         // library file removals, as their original texts
    std::vector<std::string> folders_to_delete;  // library folder removals, as their original texts
    std::vector<std::string> library_keys;      // comparison forms of the library removals
    std::vector<std::string> temp_keys;         // comparison forms of the other removals
    std::vector<LibraryMove> moves;             // in the order they came
    bool empty() const {
        return to_store.empty() && temp_items.empty() && library_keys.empty() && temp_keys.empty() &&
               moves.empty();
    }
};

class BatchCollector {
public:
    using Clock = std::chrono::steady_clock;

    explicit BatchCollector(const WatcherTiming& timing) : timing_(timing) {}

    void add(SyncMessage message, Clock::time_point now);
    size_t pending() const { return items_.size() + removals_.size(); }
    // Whether the flush rules hold at `now` (false when nothing is pending);
    // while a refused batch waits, only its pause counts.
    bool due(Clock::time_point now) const;
    // Empties the pending state into one flush.
    BatchFlush take();

    // Puts back what the catalog refused (right after `take`, so it stays
    // ahead of later changes) and holds everything until `retry_at`. Until
    // `release`, at most `retry_max_items` items are held; later ones are
    // dropped and counted.
    void restore(BatchFlush refused, Clock::time_point retry_at);
    void release();
    bool holding() const { return retry_at_.has_value(); }
    // Items dropped while holding, since the last call.
    size_t take_dropped();

private:
    struct PendingItem {
        MediaItem item;
        bool in_library = false;
        bool in_temp = false;
    };
    struct PendingRemoval {
        bool in_library = false;
        bool folder = false;
        std::vector<std::string> library_texts;  // the texts to delete rows by
        uint64_t order = 0;
    };
    void add_item(std::string key, PendingItem item);
    PendingRemoval& add_removal(const std::string& key, bool folder, uint64_t order);

    WatcherTiming timing_;
    std::unordered_map<std::string, PendingItem> items_;
    std::unordered_map<std::string, PendingRemoval> removals_;
    std::vector<LibraryMove> moves_;
    uint64_t next_order_ = 0;
    std::optional<Clock::time_point> first_pending_at_;
    std::optional<Clock::time_point> last_message_at_;
    std::optional<Clock::time_point> retry_at_;
    size_t dropped_ = 0;
};

}  // namespace tessary
