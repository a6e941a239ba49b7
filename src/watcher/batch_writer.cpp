#include "watcher/batch_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "common/text.hpp"
#include "platform/file_status.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/path_compare.hpp"

namespace tessary {

namespace {

// How long a carried mark waits for the item of its new path (a file worker
// gives up on a file after a few seconds), and how many wait at most.
constexpr std::chrono::seconds kCarryWait{120};
constexpr size_t kMaxCarried = 100000;

bool under_listed(const std::string& path, FolderList& list) {
    std::lock_guard lock(list.mutex);
    return std::any_of(list.folders.begin(), list.folders.end(),
                       [&](const std::string& f) { return path_is_under(path, f); });
}

// `path` with its leading `from` replaced by `to`, when it lies at or below `from`.
std::optional<std::string> moved_path(const std::string& path, const LibraryMove& m) {
    if (m.folder ? !path_is_under(path, m.from) : path != m.from) return std::nullopt;
    return m.to + path.substr(std::min(path.size(), m.from.size()));
}

}  // namespace

void BatchWriter::carry_moves(const std::vector<LibraryMove>& moves, const std::vector<std::string>& favourites,
                              Clock::time_point now) {
    for (const auto& m : moves) {
        std::vector<std::pair<std::string, Clock::time_point>> followed;
        for (auto it = carry_.begin(); it != carry_.end();) {
            if (auto to = moved_path(it->first, m)) {
                followed.emplace_back(std::move(*to), it->second);
                it = carry_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [path, until] : followed) carry_[std::move(path)] = until;
        for (const auto& fav : favourites)
            if (auto to = moved_path(fav, m)) carry_[std::move(*to)] = now + kCarryWait;
    }
    std::erase_if(carry_, [&](const auto& entry) { return entry.second < now; });
    if (carry_.size() > kMaxCarried) carry_.clear();  // a runaway storm; marks are lost, not the items
}

void BatchWriter::note_refusal(const std::string& error) {
    if (backoff_.count() == 0)
        std::fprintf(stderr, "tessary: the catalog refused a batch of watched changes (%s); it is kept and tried again\n",
                     error.c_str());
}

void BatchWriter::Outcome::refuse(BatchFlush& f, std::string text, bool removals, bool items) {
    error = std::move(text);
    if (removals) {
        refused.to_delete = std::move(f.to_delete);
        refused.folders_to_delete = std::move(f.folders_to_delete);
        refused.library_keys = std::move(f.library_keys);
    }
    if (items) refused.to_store = std::move(f.to_store);
}

void BatchWriter::store_removals(BatchFlush& f, Clock::time_point now, Outcome& out) {
    // 1. The marks that moves carry, read before their rows go.
    if (!f.moves.empty()) {
        std::vector<std::string> files, folders;
        for (const auto& m : f.moves) (m.folder ? folders : files).push_back(m.from);
        auto favourites = db_->favorite_paths(files, folders);
        if (!favourites) {
            out.refused.moves = std::move(f.moves);
            out.refuse(f, favourites.error(), true, true);
            return;
        }
        carry_moves(f.moves, *favourites, now);
    }
    // 2. Removals, folders with everything below them.
    if (f.library_keys.empty()) return;
    auto removed = db_->remove_items(f.to_delete, f.folders_to_delete);
    if (!removed) {
        out.refuse(f, removed.error(), true, true);
        return;
    }
    out.deleted.insert(out.deleted.end(), f.library_keys.begin(), f.library_keys.end());
    // The page is told each item that went with a folder.
    std::unordered_set<std::string> told(out.deleted.begin(), out.deleted.end());
    for (const auto& p : *removed)
        if (told.insert(normalize_path_text(p)).second) out.deleted.push_back(normalize_path_text(p));
}

void BatchWriter::store_items(BatchFlush& f, Outcome& out) {
    // 3. Items.
    if (!f.to_store.empty()) {
        if (auto stored = db_->upsert_items_batch(f.to_store); !stored) {
            out.refuse(f, stored.error(), false, true);
            return;
        }
        for (const auto& item : f.to_store)
            if (auto c = carry_.find(item.path); c != carry_.end()) {
                marks_due_.push_back(item.path);
                carry_.erase(c);
            }
    }
    // 4. Marks carried to stored items; 5. what the page shows of them.
    if (!marks_due_.empty()) {
        if (auto marked = db_->mark_favorites(marks_due_); marked)
            marks_due_.clear();
        else
            out.error = marked.error();  // tried again with the next flush
    }
    if (f.to_store.empty()) return;
    std::vector<std::string> paths;
    paths.reserve(f.to_store.size());
    for (const auto& item : f.to_store) paths.push_back(item.path);
    if (auto favourites = db_->favorite_paths(paths, {})) {
        std::unordered_set<std::string> marked(favourites->begin(), favourites->end());
        for (auto& item : f.to_store) item.is_favorite = marked.count(item.path) > 0;
    }
    out.created.insert(out.created.end(), std::make_move_iterator(f.to_store.begin()),
                       std::make_move_iterator(f.to_store.end()));
}

void BatchWriter::settle(BatchCollector& batch, Outcome& out, Clock::time_point now) {
    if (out.error) {
        note_refusal(*out.error);
        backoff_ = backoff_.count() == 0 ? timing_.retry_first : std::min(backoff_ * 2, timing_.retry_longest);
        if (!out.refused.empty() || !marks_due_.empty()) batch.restore(std::move(out.refused), now + backoff_);
    } else {
        if (backoff_.count() != 0)
            std::fprintf(stderr, "tessary: the kept batch of watched changes is stored now\n");
        backoff_ = std::chrono::milliseconds(0);
        batch.release();
    }
    if (const size_t dropped = batch.take_dropped())
        std::fprintf(stderr,
                     "tessary: %zu watched changes were dropped while the catalog was refusing writes; the next "
                     "quick rescan finds them\n",
                     dropped);
}

void BatchWriter::flush(BatchCollector& batch, Clock::time_point now) {
    BatchFlush f = batch.take();
    // A record built just before its file went (a folder renamed meanwhile)
    // may come after the removal: only a file that is still there counts. A
    // file that goes after this look is removed by the event that follows.
    auto gone = [](const MediaItem& item) { return platform::path_presence(item.path) == platform::Presence::gone; };
    std::erase_if(f.to_store, gone);
    std::erase_if(f.temp_items, gone);
    // Temporary folders are only reported, whatever the catalog does.
    Outcome out;
    out.created = std::move(f.temp_items);
    out.deleted = std::move(f.temp_keys);
    f.temp_items.clear();
    f.temp_keys.clear();
    // A folder removed from the library meanwhile is not brought back.
    if (library_)
        std::erase_if(f.to_store, [&](const MediaItem& item) { return !under_listed(item.path, *library_); });

    if (!db_) {
        out.created.insert(out.created.end(), f.to_store.begin(), f.to_store.end());
        out.deleted.insert(out.deleted.end(), f.library_keys.begin(), f.library_keys.end());
    } else {
        store_removals(f, now, out);
        if (!out.error) store_items(f, out);
    }
    settle(batch, out, now);
    if (app_ && (!out.created.empty() || !out.deleted.empty()))
        (void)app_->emit("media-items-batch-sync", batch_sync_payload(out.created, out.deleted));
}

}  // namespace tessary
