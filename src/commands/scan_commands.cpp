/*
 * Carries out the page's scan, rescan, cleanup and temporary-folder requests and answers each with
 * JSON text: a count, a timing record, an item list or null. The quick rescan and the metadata
 * pass share one path: begin a scan guard, choose the paths, then hand them to store_in_chunks,
 * whose callback adds up what each chunk brought. Both rescans, the metadata pass and the cleanup
 * end their work with a WAL checkpoint whose result is dropped, so a failed checkpoint does not
 * fail the command.
 */
#include "commands/scan_commands.hpp"

#include <chrono>
#include <vector>

#include "commands/folder_argument.hpp"
#include "model/records_json.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/rescan.hpp"

namespace tessary {

namespace {

using Clock = std::chrono::steady_clock;

// Commands run without a page in some hosts; their events then go nowhere.
class NoEvents : public AppHandle {
public:
    Result<void> emit(std::string_view, std::string) override { return {}; }
};

AppHandle& events_of(CommandContext& ctx) {
    // Static, so the reference stays valid after the return; it holds no data, so calls on several
    // pool threads can share it.
    static NoEvents none;
    return ctx.app() ? *ctx.app() : none;
}

double ms_since(Clock::time_point start) {
    const auto d = Clock::now() - start;
    if (d.count() < 0) return 0.0;
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

Result<std::string> cmd_scan_folder(CommandContext& ctx) {
    TESSARY_TRY(folder, folder_argument(ctx, "folderPath"));
    TESSARY_TRY(state, ctx.state());
    TESSARY_TRY(count, index_folder(events_of(ctx), folder, *state->db, *state->watcher));
    return std::to_string(count);
}

Result<std::string> cmd_rescan_all_folders(CommandContext& ctx) {
    TESSARY_TRY(state, ctx.state());
    Database& db = *state->db;
    TESSARY_TRY(folders, db.list_watched_folders());
    uint64_t sum = 0;
    for (const auto& folder : folders) {
        // A folder that is absent now, such as an unmounted disk, is passed over and its items
        // stay in the catalog.
        if (!platform::path_exists(folder)) continue;
        // The folder can still vanish after the test above: that one error adds nothing, any other
        // ends the command while folders already indexed stay stored. Three folders giving 10,
        // vanished and 5 answer 15.
        auto n = index_folder(events_of(ctx), folder, db, *state->watcher);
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
    TESSARY_TRY(state, ctx.state());
    Database& db = *state->db;
    TESSARY_TRY(folders, db.list_watched_folders());
    ScanResult result;
    std::string out;
    if (folders.empty()) {
        write_scan_result_json(out, result);
        return out;
    }

    const auto t_total = Clock::now();
    // Begun before the catalog is read and held until the return, so one guard spans comparison,
    // deletion and storing.
    const std::shared_ptr<ScanGuard> guard = state->watcher->scans.begin();
    // This snapshot is also what count_stored compares with below; read again after storing, it
    // would already hold the new paths.
    TESSARY_TRY(catalog, db.get_path_mtimes());

    const auto t_discovery = Clock::now();
    const RescanWalk walk = walk_and_compare(folders, catalog, *state->watcher, own_data_folder(db));
    result.duration_discovery_ms = ms_since(t_discovery);
    result.total_scanned = walk.total_scanned;

    if (!catalog.empty()) {
        const std::vector<std::string> vanished = vanished_paths(catalog, walk);
        if (!vanished.empty()) {
            TESSARY_TRY(deleted, db.delete_items_by_paths(vanished));
            result.deleted = deleted;
        }
    }

    StoredCounts stored;
    // Build and database times are summed over chunks: parse times of 30 and 50 ms report 80.
    TESSARY_TRY_VOID(store_in_chunks(events_of(ctx), db, *guard, walk.queue, [&](const StoredChunk& chunk) {
        count_stored(catalog, chunk.records, stored);
        result.duration_parse_ms += chunk.build_ms;
        result.duration_db_ms += chunk.db_ms;
    }));
    result.added = stored.added;
    result.updated = stored.updated;
    (void)db.checkpoint_wal();
    // Also covers the catalog read, the deletion and the checkpoint, so the partial durations need
    // not add up to it.
    result.total_duration_ms = ms_since(t_total);
    write_scan_result_json(out, result);
    return out;
}

Result<std::string> cmd_rescan_unparsed_metadata(CommandContext& ctx) {
    TESSARY_TRY(state, ctx.state());
    Database& db = *state->db;
    const std::shared_ptr<ScanGuard> guard = state->watcher->scans.begin();
    TESSARY_TRY(candidates, db.get_items_needing_metadata());
    std::vector<std::string> paths;
    for (const auto& c : candidates) {
        platform::CatalogFile f = platform::locate_catalog_path(c.path);
        if (f.presence == platform::Presence::file) paths.push_back(std::move(f.native));
    }
    if (paths.empty()) return std::string("0");
    uint64_t with_metadata = 0;
    // The answer counts records that now have metadata, not files tried: 7 files with 4 successes
    // answer 4.
    TESSARY_TRY_VOID(store_in_chunks(events_of(ctx), db, *guard, paths, [&](const StoredChunk& chunk) {
        for (const auto& r : chunk.records)
            if (r.has_metadata) ++with_metadata;
    }));
    (void)db.checkpoint_wal();
    return std::to_string(with_metadata);
}

Result<std::string> cmd_cleanup_missing_items(CommandContext& ctx) {
    TESSARY_TRY(state, ctx.state());
    Database& db = *state->db;
    TESSARY_TRY(folders, db.list_watched_folders());
    TESSARY_TRY(catalog, db.get_path_mtimes());
    const std::vector<std::string> marked = paths_to_clean_up(folders, catalog, own_data_folder(db));
    if (marked.empty()) return std::string("0");
    TESSARY_TRY(deleted, db.delete_items_by_paths(marked));
    (void)db.checkpoint_wal();
    return std::to_string(deleted);
}

Result<std::string> cmd_scan_temp_folder(CommandContext& ctx) {
    TESSARY_TRY(folder, folder_argument(ctx, "folderPath"));
    TESSARY_TRY(state, ctx.state());
    // Tested before the watch is added, so a missing folder never joins the temporary list. A
    // watch that fails is ignored and the files are still listed.
    if (!platform::path_exists(folder)) return make_error("Directory does not exist");
    (void)add_temp_watch(*state->watcher, folder);
    const platform::SkippedFolder own = own_data_folder(*state->db);
    const std::vector<std::string> paths = platform::walk_regular_files(folder, &own);
    // The records go straight into the answer and are not stored here.
    const std::vector<MediaItem> records = build_media_items(paths, 0, paths.size());
    std::string out;
    write_media_item_list_json(out, records);
    return out;
}

Result<std::string> cmd_unwatch_temp_folder(CommandContext& ctx) {
    // Existence is not tested, so a folder deleted meanwhile can still be unwatched.
    TESSARY_TRY(folder, folder_argument(ctx, "folderPath"));
    TESSARY_TRY(state, ctx.state());
    (void)remove_temp_watch(*state->watcher, folder);
    return std::string("null");
}

}  // namespace tessary
