#pragma once
// The catalog side of the batch writer: one flush stores and reports what
// the collector holds. The page is told only what was stored (changes of
// temporary folders are only reported, as ever); what the catalog refuses
// (busy, full) goes back into the collector and is tried again after a pause
// that doubles up to a limit. Renames and moves inside the library carry the
// favourite marks of their old paths to the new ones.
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/app_handle.hpp"
#include "db/database.hpp"
#include "watcher/batch_collector.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

class BatchWriter {
public:
    using Clock = BatchCollector::Clock;

    // Any of `db`, `app` and `library` may be null (tests): no catalog, no
    // events, no check that a library folder is still listed.
    BatchWriter(const WatcherTiming& timing, Database* db, AppHandle* app, FolderList* library)
        : timing_(timing), db_(db), app_(app), library_(library) {}

    void flush(BatchCollector& batch, Clock::time_point now);

    // Paths waiting for their favourite mark (tests).
    size_t carried() const { return carry_.size(); }

private:
    // Favourites of the moves' old paths become due under their new paths;
    // a mark already waiting under an old path follows the move.
    void carry_moves(const std::vector<LibraryMove>& moves, const std::vector<std::string>& favourites,
                     Clock::time_point now);
    void note_refusal(const std::string& error);

    // What one flush came to: what the page is told, and what the catalog
    // refused (kept for the next try) with its error.
    struct Outcome {
        std::vector<MediaItem> created;
        std::vector<std::string> deleted;
        BatchFlush refused;
        std::optional<std::string> error;
        // Takes the named parts of `f` back for the next try.
        void refuse(BatchFlush& f, std::string text, bool removals, bool items);
    };
    // The catalog's steps, each only when the ones before succeeded:
    // the carried marks of moves and the removals, then the items, their
    // carried marks and the marks the page is shown.
    void store_removals(BatchFlush& f, Clock::time_point now, Outcome& out);
    void store_items(BatchFlush& f, Outcome& out);
    // Backs off after a refusal (restoring what was refused), or releases
    // the batch.
    void settle(BatchCollector& batch, Outcome& out, Clock::time_point now);

    WatcherTiming timing_;
    Database* db_;
    AppHandle* app_;
    FolderList* library_;
    // New path -> when the mark stops waiting for its item.
    std::unordered_map<std::string, Clock::time_point> carry_;
    // Stored items whose mark is still to be written.
    std::vector<std::string> marks_due_;
    std::chrono::milliseconds backoff_{0};
};

}  // namespace tessary
