#include "commands/scan_commands.hpp"

#include <dirent.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <vector>

#include "commands/folder_argument.hpp"
#include "common/text.hpp"
#include "model/records_json.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_walk.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"
#include "watcher/path_compare.hpp"

namespace tessary {

namespace {

using Clock = std::chrono::steady_clock;

// Commands run without a page in some hosts; their events then go nowhere.
class NoEvents : public AppHandle {
public:
    Result<void> emit(std::string_view, std::string) override { return {}; }
};

AppHandle& events_of(CommandContext& ctx) {
    static NoEvents none;
    return ctx.app() ? *ctx.app() : none;
}

double ms_since(Clock::time_point start) {
    const auto d = Clock::now() - start;
    if (d.count() < 0) return 0.0;
    return std::chrono::duration<double, std::milli>(d).count();
}

// A watched root that cannot be listed now (an unplugged disk, a lost
// mount): its items are kept rather than taken for deleted.
bool root_readable(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    ::closedir(d);
    return true;
}

std::vector<std::string> unreadable_roots(const std::vector<std::string>& folders) {
    std::vector<std::string> out;
    for (const auto& f : folders)
        if (!root_readable(f)) out.push_back(f);
    return out;
}

bool under_any(const std::string& path, const std::vector<std::string>& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& r) { return path_is_under(path, r); });
}

// Stores `paths` 500 at a time through the scan's guard with one progress
// event per chunk, passing each chunk's stored records and its build and
// write times to `on_chunk`. The first chunk that cannot be stored ends it
// with the catalog's error (what was stored stays stored).
template <class OnChunk>
Result<void> build_in_chunks(AppHandle& app, Database& db, ScanGuard& guard,
                             const std::vector<std::string>& paths, OnChunk&& on_chunk) {
    std::optional<Error> failed;
    for_each_built_chunk(paths, [&](size_t k, std::vector<MediaItem>& records, double parse_ms) {
        const ScanProgress progress = chunk_progress(k, paths.size(), records);
        const auto t_db = Clock::now();
        if (auto r = store_scan_chunk(db, guard, records); !r) {
            failed = std::move(r).take_error();
            return false;
        }
        const double db_ms = ms_since(t_db);
        (void)emit_scan_progress(app, progress);
        on_chunk(records, parse_ms, db_ms);
        return true;
    });
    if (!failed) return {};
    // The page's progress display ends; the answer carries the error.
    (void)emit_scan_progress(app, ScanProgress{paths.size(), paths.size(), ""});
    return std::move(*failed);
}

}  // namespace

Result<std::string> cmd_scan_folder(CommandContext& ctx) {
    auto folder = folder_argument(ctx, "folderPath");
    if (!folder) return std::move(folder).take_error();
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    auto count = index_folder(events_of(ctx), *folder, *state.value()->db, *state.value()->watcher);
    if (!count) return std::move(count).take_error();
    return std::to_string(*count);
}

Result<std::string> cmd_rescan_all_folders(CommandContext& ctx) {
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    Database& db = *state.value()->db;
    auto folders = db.list_watched_folders();
    if (!folders) return std::move(folders).take_error();
    uint64_t sum = 0;
    for (const auto& folder : *folders) {
        if (!path_exists(folder)) continue;
        auto n = index_folder(events_of(ctx), folder, db, *state.value()->watcher);
        if (n) {
            sum += *n;
        } else if (n.error() != kFolderDoesNotExistText) {
            return std::move(n).take_error();  // the catalog could not store a chunk
        }
    }
    (void)db.checkpoint_wal();
    return std::to_string(sum);
}

Result<std::string> cmd_quick_rescan(CommandContext& ctx) {
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    Database& db = *state.value()->db;
    auto folders = db.list_watched_folders();
    if (!folders) return std::move(folders).take_error();
    ScanResult result;
    std::string out;
    if (folders->empty()) {
        write_scan_result_json(out, result);
        return out;
    }

    const auto t_total = Clock::now();
    const std::shared_ptr<ScanGuard> guard = state.value()->watcher->scans.begin();
    auto mtimes = db.get_path_mtimes();
    if (!mtimes) return std::move(mtimes).take_error();
    const auto& map = *mtimes;

    const auto t_discovery = Clock::now();
    std::unordered_set<std::string> seen;
    seen.reserve(map.size() + 1024);
    std::vector<std::string> queue;
    std::vector<std::string> unreadable;
    for (const auto& folder : *folders) {
        if (!path_exists(folder)) {
            unreadable.push_back(folder);
            continue;
        }
        if (!root_readable(folder)) unreadable.push_back(folder);
        (void)add_library_watch(*state.value()->watcher, folder);
        // The times are read on the pool: one attribute read per file is
        // most of a rescan of unchanged folders.
        std::vector<std::string> files = walk_regular_files(folder);
        std::vector<int64_t> times(files.size());
        tbb::parallel_for(size_t{0}, files.size(),
                          [&](size_t i) { times[i] = file_modified_seconds(files[i]); });
        result.total_scanned += files.size();
        for (size_t i = 0; i < files.size(); ++i) {
            std::string key = to_valid_utf8(files[i]);
            auto found = map.find(key);
            const bool known = found != map.end();
            if (known && found->second == times[i]) {
                seen.insert(std::move(key));
                continue;  // unchanged
            }
            ++(known ? result.updated : result.added);
            seen.insert(std::move(key));
            queue.push_back(std::move(files[i]));
        }
    }
    result.duration_discovery_ms = ms_since(t_discovery);

    if (!map.empty()) {
        std::vector<std::string> vanished;
        for (const auto& [path, time] : map) {
            if (seen.count(path)) continue;
            // Only a file that is really gone loses its item: one that cannot
            // be examined (no access, an I/O error) keeps it.
            if (locate_catalog_path(path).presence != Presence::gone) continue;
            if (under_any(path, unreadable)) continue;  // its disk may only be away
            vanished.push_back(path);
        }
        if (!vanished.empty()) {
            auto deleted = db.delete_items_by_paths(vanished);
            if (!deleted) return std::move(deleted).take_error();
            result.deleted = *deleted;
        }
    }

    auto stored = build_in_chunks(events_of(ctx), db, *guard, queue,
                                  [&](const std::vector<MediaItem>&, double parse_ms, double db_ms) {
                                      result.duration_parse_ms += parse_ms;
                                      result.duration_db_ms += db_ms;
                                  });
    if (!stored) return std::move(stored).take_error();
    (void)db.checkpoint_wal();
    result.total_duration_ms = ms_since(t_total);
    write_scan_result_json(out, result);
    return out;
}

Result<std::string> cmd_rescan_unparsed_metadata(CommandContext& ctx) {
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    Database& db = *state.value()->db;
    const std::shared_ptr<ScanGuard> guard = state.value()->watcher->scans.begin();
    auto candidates = db.get_items_needing_metadata();
    if (!candidates) return std::move(candidates).take_error();
    std::vector<std::string> paths;
    for (const auto& c : *candidates) {
        CatalogFile f = locate_catalog_path(c.path);
        if (f.presence == Presence::file) paths.push_back(std::move(f.native));
    }
    if (paths.empty()) return std::string("0");
    uint64_t with_metadata = 0;
    auto stored = build_in_chunks(events_of(ctx), db, *guard, paths,
                                  [&](const std::vector<MediaItem>& records, double, double) {
                                      for (const auto& r : records)
                                          if (r.has_metadata) ++with_metadata;
                                  });
    if (!stored) return std::move(stored).take_error();
    (void)db.checkpoint_wal();
    return std::to_string(with_metadata);
}

Result<std::string> cmd_cleanup_missing_items(CommandContext& ctx) {
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    Database& db = *state.value()->db;
    auto folders = db.list_watched_folders();
    if (!folders) return std::move(folders).take_error();
    auto mtimes = db.get_path_mtimes();
    if (!mtimes) return std::move(mtimes).take_error();
    const std::vector<std::string> unreadable = unreadable_roots(*folders);
    std::vector<std::string> marked;
    for (const auto& [path, time] : *mtimes) {
        const Presence presence = locate_catalog_path(path).presence;
        if (presence == Presence::unknown) continue;  // cannot be examined: kept
        if (presence == Presence::gone) {
            if (!under_any(path, unreadable)) marked.push_back(path);
            continue;
        }
        const bool kept = std::any_of(folders->begin(), folders->end(), [&](const std::string& f) {
            return folder_contains_by_components(f, path);
        });
        if (!kept) marked.push_back(path);
    }
    if (marked.empty()) return std::string("0");
    auto deleted = db.delete_items_by_paths(marked);
    if (!deleted) return std::move(deleted).take_error();
    (void)db.checkpoint_wal();
    return std::to_string(*deleted);
}

Result<std::string> cmd_scan_temp_folder(CommandContext& ctx) {
    auto folder = folder_argument(ctx, "folderPath");
    if (!folder) return std::move(folder).take_error();
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    if (!path_exists(*folder)) return make_error("Directory does not exist");
    (void)add_temp_watch(*state.value()->watcher, *folder);
    const std::vector<std::string> paths = walk_regular_files(*folder);
    const std::vector<MediaItem> records = build_media_items(paths, 0, paths.size());
    std::string out;
    write_media_item_list_json(out, records);
    return out;
}

Result<std::string> cmd_unwatch_temp_folder(CommandContext& ctx) {
    auto folder = folder_argument(ctx, "folderPath");
    if (!folder) return std::move(folder).take_error();
    auto state = ctx.state();
    if (!state) return std::move(state).take_error();
    (void)remove_temp_watch(*state.value()->watcher, *folder);
    return std::string("null");
}

}  // namespace tessary
