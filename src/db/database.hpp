#pragma once
// The catalog: one SQLite connection to data/tessary.db behind one mutex,
// on which every write runs. Every writing operation takes the mutex for
// its whole run (a transaction included) and never calls another operation
// while holding it. The operations that only read run on read connections
// of their own (see read_connections.hpp) and never wait for the mutex.
// Errors are the SQLite display text.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "db/log_limits.hpp"
#include "db/read_connections.hpp"
#include "db/search_filter.hpp"
#include "model/records.hpp"
#include "platform/path_rule.hpp"

struct sqlite3;

namespace tessary {

namespace sql { class Connection; }
struct StagedRows;
struct SearchCandidates;

struct ItemIdPath {
    std::string id;
    std::string path;
    bool operator==(const ItemIdPath&) const = default;
};

struct DirectoryCount {
    std::string directory;
    uint64_t count = 0;
    bool operator==(const DirectoryCount&) const = default;
};

struct ExtensionCount {
    std::string extension;  // lower case
    int64_t count = 0;
    bool operator==(const ExtensionCount&) const = default;
};

class Database;
using DatabasePtr = std::shared_ptr<Database>;

// Who keeps the search index up to date: the catalog's own thread, once
// writes have been quiet for a moment, or only calls of
// update_search_index (tests and benchmarks).
enum class SearchIndexing { background, manual };

// Where the operations that only read run: on read connections of their
// own, or on the writer's connection behind its lock (as a catalog that
// cannot be read beside its writer does: one not in write-ahead-log mode,
// or one the read connections cannot open).
enum class CatalogReads { own_connections, writer_connection };
// At most this many read connections are open at once.
inline constexpr size_t kReadConnections = 4;

// Opens (creating when missing) `data_folder`/tessary.db, sets the pragmas
// and runs the schema. The data folder is created with its missing parents.
// `path_rule` says how removals and folder counts compare path texts (the
// platform's rule; the other one only in tests).
Result<DatabasePtr> open_database(const std::filesystem::path& data_folder,
                                  platform::PathRule path_rule = platform::kNativePathRule,
                                  SearchIndexing indexing = SearchIndexing::background,
                                  CatalogReads reads = CatalogReads::own_connections);

// The error text of every operation once the catalog lock is broken.
extern const char* const kBrokenCatalogLockText;

class Database {
public:
    // Without `readers` every read runs on the writer's connection.
    Database(std::filesystem::path catalog_path, std::unique_ptr<sql::Connection> connection,
             platform::PathRule path_rule, std::unique_ptr<ReadConnections> readers = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& catalog_path() const { return catalog_path_; }
    // The folder holding the catalog (and the program's other files), made
    // absolute and lexically normal, without a trailing "/".
    const std::string& data_folder_text() const { return data_folder_text_; }

    // PRAGMA wal_checkpoint(TRUNCATE); every error is dropped.
    Result<void> checkpoint_wal();
    // Empties items_fts, metadata and items (watched folders stay).
    Result<void> clear_all();

    // One page of items for the gallery, without metadata.
    Result<std::vector<MediaItem>> query_items(SearchFilter filter);
    // The same page as the JSON list get_items answers (the text
    // write_media_item_list_json writes for query_items' list), built at
    // its final size straight from the rows.
    Result<std::string> query_items_json(SearchFilter filter);

    // Inserts or updates the items (by path) with their metadata and
    // full-text rows in one transaction.
    Result<void> upsert_items_batch(const std::vector<MediaItem>& items);

    // Removes the item stored under this path text, if any. Succeeds unless
    // the lock is broken.
    Result<void> delete_item_by_path(std::string_view path);
    // Removes the items of all paths in one transaction; the number of item
    // rows deleted.
    Result<uint64_t> delete_items_by_paths(const std::vector<std::string>& paths);
    // For the watcher, in one transaction: removes the items of `files` (as
    // delete_items_by_paths matches them) and every item in or below each of
    // `folders` (by whole components; an empty folder text takes nothing).
    // Answers the paths of the rows removed for the folders. On an error
    // nothing is removed.
    Result<std::vector<std::string>> remove_items(const std::vector<std::string>& files,
                                                  const std::vector<std::string>& folders);
    // The stored paths of favourite items among `files` and in or below
    // `folders`.
    Result<std::vector<std::string>> favorite_paths(const std::vector<std::string>& files,
                                                    const std::vector<std::string>& folders);
    // Marks the items stored under exactly these path texts as favourites,
    // in one transaction.
    Result<void> mark_favorites(const std::vector<std::string>& paths);
    // Removes the watched-folder row and, when asked, the items in the folder
    // and below it.
    Result<void> delete_watched_folder(std::string_view folder, bool remove_items);

    Result<void> set_favorite(std::string_view id, bool favorite);
    // Whether an item is stored under exactly this path text (one lookup in
    // the path index).
    Result<bool> has_item_path(std::string_view path);
    Result<void> add_watched_folder(std::string_view path);
    // Oldest first.
    Result<std::vector<std::string>> list_watched_folders();
    // Items without metadata, or with a workflow but no positive prompt.
    Result<std::vector<ItemIdPath>> get_items_needing_metadata();
    Result<std::unordered_map<std::string, int64_t>> get_path_mtimes();
    // The path texts of the items stored with exactly this directory text.
    Result<std::vector<std::string>> paths_in_directory(std::string_view directory);

    // Item count per stored directory text, sorted by directory. With a
    // parent: only that folder and the folders below it.
    Result<std::vector<DirectoryCount>> get_directory_counts(std::optional<std::string_view> parent);
    // For each folder, the number of items in it and in every folder below
    // it: what get_directory_counts(folder) counts, summed, for all the
    // folders from one grouped count. When every folder lies below `parent`
    // the count reads only the directories below the parent.
    Result<std::vector<uint64_t>> count_items_below(std::string_view parent,
                                                    const std::vector<std::string>& folders);
    // Item count per lower-cased extension, largest first.
    Result<std::vector<ExtensionCount>> count_extensions(std::optional<std::string_view> folder);
    // The stored metadata of one item; nullopt when it has none.
    Result<std::optional<GenerationMetadata>> read_metadata(std::string_view id);

    // Runs `f` on the raw connection under the catalog lock (maintenance and
    // tests). An exception escaping `f` breaks the lock like any operation.
    Result<void> with_connection(const std::function<Result<void>(sqlite3*)>& f);

    // Creates the search index when the catalog lacks it (listing every
    // item as pending), then indexes up to `max_rows` of the pending items
    // in one transaction. Answers how many are still pending, counted up
    // to `count_up_to` (the indexer only asks whether any are).
    Result<uint64_t> update_search_index(uint64_t max_rows, uint64_t count_up_to = kSearchIndexCountLimit);
    static constexpr uint64_t kSearchIndexCountLimit = 1'000'000'000;
    // One step of merging the search index's segments; whether more is
    // left to merge.
    Result<bool> merge_search_index();

    // Starts the indexing thread (open_database does, unless asked not to).
    void start_search_indexer();

private:
    // Runs the item query and stages its rows (query.cpp).
    Result<StagedRows> stage_query(const SearchFilter& filter, bool measure_json);

    template <class F>
    auto locked(F&& f) -> decltype(f(std::declval<sql::Connection&>()));
    template <class F>
    auto reading(F&& f);

    // After a write: the indexer waits for writes to be quiet, then works.
    void search_index_written();
    void run_search_indexer();

    std::filesystem::path catalog_path_;
    std::string data_folder_text_;
    platform::PathRule path_rule_;
    std::mutex mutex_;
    // Set under mutex_ or by a failed read; read by every operation.
    std::atomic<bool> broken_{false};
    std::unique_ptr<sql::Connection> conn_;
    // Whether the catalog has the search index (all of its objects), so
    // that searches may use it. Changed under mutex_: set once the index's
    // creation is committed, cleared when a write finds it gone.
    std::atomic<bool> search_index_ready_{false};
    // Under mutex_: the current search's candidates, which the writer's
    // search_candidate function reads (when the reads run there).
    std::unique_ptr<SearchCandidates> search_candidates_;
    std::unique_ptr<ReadConnections> readers_;
    ReadGate read_gate_;
    LogCheckpoints log_checkpoints_{kCatalogLogLimits, &read_gate_};
    // Items indexed since the segments were last merged into one.
    std::atomic<uint64_t> indexed_since_merge_{0};

    // The indexing thread and what it waits on.
    std::mutex indexer_mutex_;
    std::condition_variable indexer_wake_;
    bool indexer_stop_ = false;
    bool indexer_has_work_ = true;
    std::chrono::steady_clock::time_point indexer_not_before_{};
    std::thread indexer_;
};

}  // namespace tessary
