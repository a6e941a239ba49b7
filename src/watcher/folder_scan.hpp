#pragma once
// The full scan of one folder tree into the catalog, and the chunked record
// building it shares with the scan commands.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

inline constexpr size_t SCAN_CHUNK_SIZE = 500;

// Records of paths[begin, end) built on the data-parallel pool, in path
// order, the paths without a record left out.
std::vector<MediaItem> build_media_items(const std::vector<std::string>& paths, size_t begin,
                                         size_t end);

// Builds `paths` 500 at a time and hands each chunk's records, in order, to
// `on_chunk(k, records, build_ms)` on this thread, until it returns false.
// The next chunk is built while `on_chunk` stores the current one.
void for_each_built_chunk(
    const std::vector<std::string>& paths,
    const std::function<bool(size_t k, std::vector<MediaItem>& records, double build_ms)>& on_chunk);

// Writes one chunk through the scan's guard (records of folders removed
// meanwhile are dropped). A failure is also written to stderr.
Result<void> store_scan_chunk(Database& db, ScanGuard& guard, std::vector<MediaItem>& records);

// The progress of chunk k of n paths.
ScanProgress chunk_progress(size_t k, size_t n, const std::vector<MediaItem>& records);

// Sends one "scan-progress" event.
Result<void> emit_scan_progress(AppHandle& app, ScanProgress progress);

// One chunk as store_in_chunks stored it.
struct StoredChunk {
    const std::vector<MediaItem>& records;  // those written (of folders still watched)
    double build_ms = 0;
    double db_ms = 0;
};

// Builds and stores `paths` 500 at a time through the scan's guard, with one
// "scan-progress" event per chunk, handing each stored chunk to `on_stored`.
// `stop`, when given, is asked before each chunk is stored and ends the work
// without error. The first chunk that cannot be stored ends it with the
// catalog's error (what was stored stays stored) after a closing event that
// ends the page's progress display.
Result<void> store_in_chunks(AppHandle& app, Database& db, ScanGuard& guard, const std::vector<std::string>& paths,
                             const std::function<void(const StoredChunk&)>& on_stored,
                             const std::function<bool()>& stop = {});

// The program's own data folder, which the walks and the watcher leave out
// wherever it lies: its files are never items.
platform::SkippedFolder own_data_folder(const Database& db);

inline constexpr std::string_view kFolderDoesNotExistText = "Folder does not exist";

// Registers and watches the folder, then builds and stores every file below
// it, 500 at a time, with "scan-progress" events. The number of records
// stored, "Folder does not exist", or the catalog's error text when the
// folder's row or a chunk cannot be stored (a folder whose row is not stored
// is neither watched nor scanned; the chunks before a failed one stay
// stored and the scan stops). A folder removed while it runs is written no
// more: the scan ends there.
Result<uint64_t> index_folder(AppHandle& app, const std::string& folder, Database& db,
                              WatcherState& watcher);

}  // namespace tessary
