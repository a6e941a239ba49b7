/*
 * Turns a list of paths into media records chunk by chunk and writes them to the catalog, sending
 * progress to the page as it goes. Control nests through callbacks: index_folder lists the paths
 * and calls store_in_chunks, which hands for_each_built_chunk a callback that stores and reports
 * one chunk. Records are built on the TBB pool, apart from the thread that stores them and sends
 * the events. One ScanGuard, taken before the folder is registered, spans the run: record writes
 * go through it, and a removal noticed between chunks ends the scan without an error.
 */
#include "watcher/folder_scan.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "common/text.hpp"
#include "model/records_json.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {

std::vector<MediaItem> build_media_items(const std::vector<std::string>& paths, size_t begin,
                                         size_t end) {
    // One slot per path lets the pool threads write without a lock, each to its own index, and
    // keeps path order whichever finishes first.
    std::vector<std::optional<MediaItem>> built(end - begin);
    tbb::parallel_for(size_t{0}, built.size(), [&](size_t i) {
        // Nothing may escape a pool thread; a file that throws gives no record.
        try {
            built[i] = build_media_item(paths[begin + i]);
        } catch (...) {
        }
    });
    std::vector<MediaItem> out;
    out.reserve(built.size());
    for (auto& b : built)
        if (b) out.push_back(std::move(*b));
    return out;
}

void for_each_built_chunk(
    const std::vector<std::string>& paths,
    const std::function<bool(size_t k, std::vector<MediaItem>& records, double build_ms)>& on_chunk) {
    using Clock = std::chrono::steady_clock;
    const size_t n = paths.size();
    // Rounds up: 1201 paths give 1700 / 500 = 3 chunks, the last one holding 201; no paths give 0,
    // so nothing is built and on_chunk is never called.
    const size_t chunks = (n + SCAN_CHUNK_SIZE - 1) / SCAN_CHUNK_SIZE;
    auto build = [&](size_t k, std::vector<MediaItem>& out, double& ms) {
        const auto t0 = Clock::now();
        const size_t begin = k * SCAN_CHUNK_SIZE;
        out = build_media_items(paths, begin, std::min(n, begin + SCAN_CHUNK_SIZE));
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // At most two chunks are held at once: on_chunk works on `current` while the pool fills
    // `next`. The first has nothing to overlap with and is built alone.
    std::vector<MediaItem> current, next;
    double current_ms = 0, next_ms = 0;
    if (chunks > 0) build(0, current, current_ms);
    for (size_t k = 0; k < chunks; ++k) {
        tbb::task_group ahead;
        if (k + 1 < chunks) ahead.run([&, k] { build(k + 1, next, next_ms); });
        const bool go_on = on_chunk(k, current, current_ms);
        // Needed before the early return too: the task writes to `next` and `next_ms`, locals of
        // this function. After a stop, the chunk built ahead is thrown away.
        ahead.wait();
        if (!go_on) return;
        current = std::move(next);
        next.clear();
        current_ms = next_ms;
    }
}

Result<void> store_scan_chunk(Database& db, ScanGuard& guard, std::vector<MediaItem>& records) {
    return guard.write(records, [&](const std::vector<MediaItem>& kept) {
        auto r = db.upsert_items_batch(kept);
        if (!r)
            std::fprintf(stderr, "tessary: batch write of %zu scanned items failed: %s\n", kept.size(),
                         r.error().c_str());
        return r;
    });
}

ScanProgress chunk_progress(size_t k, size_t n, const std::vector<MediaItem>& records) {
    ScanProgress p;
    // Counts paths, not records, so files that gave none still advance it. For k = 2 and n = 1201
    // the product is 1500, cut to 1201.
    p.current = std::min(n, (k + 1) * SCAN_CHUNK_SIZE);
    p.total = n;
    if (!records.empty()) p.current_file = records.back().file_name;
    return p;
}

Result<void> emit_scan_progress(AppHandle& app, ScanProgress progress) {
    std::string payload;
    payload.reserve(128);
    write_scan_progress_json(payload, progress);
    return app.emit("scan-progress", std::move(payload));
}

Result<void> store_in_chunks(AppHandle& app, Database& db, ScanGuard& guard, const std::vector<std::string>& paths,
                             const std::function<void(const StoredChunk&)>& on_stored,
                             const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    std::optional<Error> failed;
    for_each_built_chunk(paths, [&](size_t k, std::vector<MediaItem>& records, double build_ms) {
        if (stop && stop()) return false;
        // Taken before the store, which may drop records from the chunk.
        const ScanProgress progress = chunk_progress(k, paths.size(), records);
        const auto t_db = Clock::now();
        if (auto r = store_scan_chunk(db, guard, records); !r) {
            // The callback can only answer go on or stop, so the error leaves through `failed`; a
            // requested stop leaves it empty and ends as success.
            failed = std::move(r).take_error();
            return false;
        }
        const double db_ms = std::max(0.0, std::chrono::duration<double, std::milli>(Clock::now() - t_db).count());
        (void)emit_scan_progress(app, progress);
        // StoredChunk refers to the records without owning them; they are replaced once this chunk
        // is done, so on_stored must copy what it keeps.
        on_stored(StoredChunk{records, build_ms, db_ms});
        return true;
    });
    if (!failed) return {};
    (void)emit_scan_progress(app, ScanProgress{paths.size(), paths.size(), ""});
    return std::move(*failed);
}

platform::SkippedFolder own_data_folder(const Database& db) { return platform::SkippedFolder(db.data_folder_text()); }

Result<uint64_t> index_folder(AppHandle& app, const std::string& folder, Database& db,
                              WatcherState& watcher) {
    if (!platform::is_directory(folder)) return make_error(std::string(kFolderDoesNotExistText));
    // Before the folder is registered: a removal from here on is seen.
    const std::shared_ptr<ScanGuard> guard = watcher.scans.begin();
    // Watched only once its row is stored: a folder the catalog does not list
    // would have its changes cataloged under no folder. Its items would
    // count as outside every watched folder too, so nothing is scanned.
    if (auto listed = db.add_watched_folder(folder); !listed) {
        std::fprintf(stderr, "tessary: the folder %s could not be listed as watched: %s\n",
                     to_valid_utf8(folder).c_str(), listed.error().c_str());
        return std::move(listed).take_error();
    }
    (void)add_library_watch(watcher, folder);

    const platform::SkippedFolder own = own_data_folder(db);
    const std::vector<std::string> paths = platform::walk_regular_files(folder, &own);
    const size_t total = paths.size();
    if (total == 0) {
        (void)emit_scan_progress(app, ScanProgress{0, 0, ""});
        return uint64_t{0};
    }
    // Counts records written, so it can end below `total`.
    uint64_t stored = 0;
    TESSARY_TRY_VOID(store_in_chunks(
        app, db, *guard, paths, [&](const StoredChunk& chunk) { stored += chunk.records.size(); },
        [&] { return guard->removed(folder); }));
    if (!guard->removed(folder)) (void)db.checkpoint_wal();
    (void)emit_scan_progress(app, ScanProgress{total, total, "完了"});
    return stored;
}

}  // namespace tessary
