/*
 * Merges watched changes per path and hands them out as one flush. Both maps are keyed by the text
 * from normalize_path_text, so a later change supersedes an earlier one: an item cancels a file
 * removal, and a removal discards the items it covers. take empties this state; restore puts a
 * refused flush back and sets retry_at_, which then replaces the size, quiet and age rules until
 * release clears it. Nothing here locks, so calls must not overlap.
 */
#include "watcher/batch_collector.hpp"

#include <algorithm>
#include <utility>

#include "watcher/path_compare.hpp"

namespace tessary {

void BatchCollector::add_item(std::string key, PendingItem item) {
    // A folder removal of the same path stays: it takes the rows below the
    // path, and the file that stands there now is stored after it.
    auto removal = removals_.find(key);
    if (removal != removals_.end() && !removal->second.folder) removals_.erase(removal);
    // While holding, a full map refuses only new keys; an item already held is still replaced by
    // its newer state.
    if (retry_at_ && items_.size() >= timing_.retry_max_items && !items_.count(key)) {
        ++dropped_;
        return;
    }
    items_.insert_or_assign(std::move(key), std::move(item));
}

BatchCollector::PendingRemoval& BatchCollector::add_removal(const std::string& key, bool folder,
                                                            uint64_t order) {
    items_.erase(key);
    if (folder)
        std::erase_if(items_, [&](const auto& entry) { return path_is_under(entry.first, key); });
    PendingRemoval& entry = removals_[key];
    // Once a folder removal, the entry stays one even if a file removal of the same key follows,
    // while its order moves to the latest.
    entry.folder = entry.folder || folder;
    entry.order = order;
    return entry;
}

void BatchCollector::add(SyncMessage message, Clock::time_point now) {
    last_message_at_ = now;
    if (!first_pending_at_) first_pending_at_ = now;
    if (auto* m = std::get_if<SyncItem>(&message)) {
        std::string key = normalize_path_text(m->item.path);
        add_item(std::move(key), PendingItem{std::move(m->item), m->in_library, m->in_temp});
        return;
    }
    auto& removed = std::get<SyncRemoved>(message);
    PendingRemoval& entry = add_removal(normalize_path_text(removed.path), removed.folder, next_order_++);
    if (removed.in_library) {
        entry.in_library = true;
        // Runs before the path is moved into texts below, which would leave removed.path unusable.
        if (!removed.moved_to.empty()) moves_.push_back(LibraryMove{removed.path, removed.moved_to, removed.folder});
        // Different texts can share one key, so each distinct text is kept for deleting rows.
        auto& texts = entry.library_texts;
        if (std::find(texts.begin(), texts.end(), removed.path) == texts.end())
            texts.push_back(std::move(removed.path));
    }
}

bool BatchCollector::due(Clock::time_point now) const {
    const size_t n = pending() + moves_.size();
    if (n == 0) return false;
    if (retry_at_) return now >= *retry_at_;
    if (n >= timing_.batch_max_pending) return true;
    if (last_message_at_ && now - *last_message_at_ >= timing_.batch_quiet) return true;
    // Bounds the wait when changes keep arriving and the quiet period never comes.
    return first_pending_at_ && now - *first_pending_at_ >= timing_.batch_max_age;
}

BatchFlush BatchCollector::take() {
    BatchFlush out;
    for (auto& [key, pending] : items_)
        (pending.in_library ? out.to_store : out.temp_items).push_back(std::move(pending.item));
    // Removals in the order they came: a folder's removal and the moves
    // that carry favourites depend on it.
    std::vector<std::pair<const std::string*, PendingRemoval*>> removals;
    // The map has no order of its own, so pointers are sorted instead; they stay valid because
    // removals_ is not changed until it is cleared.
    removals.reserve(removals_.size());
    for (auto& [key, removal] : removals_) removals.emplace_back(&key, &removal);
    std::sort(removals.begin(), removals.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
    for (auto& [key, removal] : removals) {
        if (!removal->in_library) {
            out.temp_keys.push_back(*key);
            continue;
        }
        out.library_keys.push_back(*key);
        for (auto& text : removal->library_texts)
            (removal->folder ? out.folders_to_delete : out.to_delete).push_back(std::move(text));
    }
    out.moves = std::move(moves_);
    moves_.clear();
    items_.clear();
    removals_.clear();
    // retry_at_ and dropped_ outlive the flush, so the collector keeps holding until its result is
    // known.
    first_pending_at_.reset();
    last_message_at_.reset();
    return out;
}

void BatchCollector::restore(BatchFlush refused, Clock::time_point retry_at) {
    retry_at_ = retry_at;
    if (!first_pending_at_) first_pending_at_ = retry_at;
    if (!last_message_at_) last_message_at_ = retry_at;
    // The removals' keys and texts were taken apart; a key keeps its texts
    // by matching their comparison form.
    auto restore_texts = [&](const std::vector<std::string>& texts, bool folder) {
        for (const auto& text : texts) {
            PendingRemoval& entry = add_removal(normalize_path_text(text), folder, next_order_++);
            entry.in_library = true;
            entry.library_texts.push_back(text);
        }
    };
    // Removals go in before items, because add_removal would erase restored items at or below its
    // path.
    restore_texts(refused.folders_to_delete, true);
    restore_texts(refused.to_delete, false);
    // Keys that no text brought back get a bare entry, so the next flush still lists them in
    // library_keys.
    for (auto& key : refused.library_keys)
        if (!removals_.count(key)) add_removal(key, false, next_order_++).in_library = true;
    for (auto& item : refused.to_store) {
        std::string key = normalize_path_text(item.path);
        add_item(std::move(key), PendingItem{std::move(item), true, false});
    }
    // Older moves stay in front: with a to b refused and b to c added since, a mark on a reaches c
    // only in that order.
    refused.moves.insert(refused.moves.end(), moves_.begin(), moves_.end());
    moves_ = std::move(refused.moves);
}

void BatchCollector::release() { retry_at_.reset(); }

size_t BatchCollector::take_dropped() { return std::exchange(dropped_, 0); }

}  // namespace tessary
