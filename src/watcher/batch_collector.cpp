#include "watcher/batch_collector.hpp"

#include <algorithm>

#include "watcher/path_compare.hpp"

namespace tessary {

void BatchCollector::add(SyncMessage message, Clock::time_point now) {
    last_message_at_ = now;
    if (!first_pending_at_) first_pending_at_ = now;
    if (auto* m = std::get_if<SyncItem>(&message)) {
        std::string key = normalize_path_text(m->item.path);
        removals_.erase(key);
        items_.insert_or_assign(std::move(key),
                                PendingItem{std::move(m->item), m->in_library, m->in_temp});
        return;
    }
    auto& removed = std::get<SyncRemoved>(message);
    std::string key = normalize_path_text(removed.path);
    items_.erase(key);
    PendingRemoval& entry = removals_[std::move(key)];
    if (removed.in_library) {
        entry.in_library = true;
        auto& texts = entry.library_texts;
        if (std::find(texts.begin(), texts.end(), removed.path) == texts.end())
            texts.push_back(std::move(removed.path));
    }
}

bool BatchCollector::due(Clock::time_point now) const {
    const size_t n = pending();
    if (n == 0) return false;
    if (n >= timing_.batch_max_pending) return true;
    if (last_message_at_ && now - *last_message_at_ >= timing_.batch_quiet) return true;
    return first_pending_at_ && now - *first_pending_at_ >= timing_.batch_max_age;
}

BatchFlush BatchCollector::take() {
    BatchFlush out;
    out.created.reserve(items_.size());
    for (auto& [key, pending] : items_) {
        if (pending.in_library) out.to_store.push_back(pending.item);
        out.created.push_back(std::move(pending.item));
    }
    for (auto& [key, removal] : removals_) {
        for (auto& text : removal.library_texts) out.to_delete.push_back(std::move(text));
        out.deleted.push_back(key);
    }
    items_.clear();
    removals_.clear();
    first_pending_at_.reset();
    last_message_at_.reset();
    return out;
}

}  // namespace tessary
