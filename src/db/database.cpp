#include "db/database.hpp"

#include <system_error>

#include "common/text.hpp"
#include "db/database_impl.hpp"
#include "db/log_limits.hpp"
#include "db/read_connections.hpp"
#include "db/sql_text.hpp"

namespace tessary {

const char* const kBrokenCatalogLockText =
    "catalog lock is broken: an earlier operation failed while holding it";

namespace {

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// Read connections cannot write the catalog (temporary tables they can).
constexpr int kReadOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr std::string_view kPragmas[] = {
    "PRAGMA journal_mode='WAL'",
    "PRAGMA synchronous='NORMAL'",
    "PRAGMA foreign_keys='ON'",
    "PRAGMA cache_size=-64000",
    "PRAGMA temp_store='MEMORY'",
};

// The settings every connection to the catalog gets.
void configure(sql::Connection& c) {
    sqlite3_extended_result_codes(c.get(), 1);
    sqlite3_busy_timeout(c.get(), 5000);
    for (auto pragma : kPragmas) (void)c.execute_batch(pragma);  // failures keep the default
}

// A read connection with the writer's settings and its own search
// candidates, once it has read the catalog's schema through the log.
Result<std::unique_ptr<ReadConnection>> open_read_connection(const std::string& path) {
    TESSARY_TRY(conn, sql::Connection::open(path, kReadOpenFlags));
    configure(*conn);
    TESSARY_TRY_VOID(conn->execute_batch("SELECT count(*) FROM sqlite_master"));
    auto out = std::make_unique<ReadConnection>();
    out->candidates = std::make_unique<SearchCandidates>();
    add_search_candidate_function(*conn, out->candidates.get());
    out->conn = std::move(conn);
    return out;
}

// Whether the connection's catalog keeps a write-ahead log.
bool in_wal_mode(sql::Connection& c) {
    auto st = c.prepare("PRAGMA journal_mode");
    return st && st->step() == SQLITE_ROW && st->column_text(0) == "wal";
}

}  // namespace

Database::Database(std::filesystem::path catalog_path, std::unique_ptr<sql::Connection> connection,
                   platform::PathRule path_rule, std::unique_ptr<ReadConnections> readers)
    : catalog_path_(std::move(catalog_path)),
      path_rule_(path_rule),
      conn_(std::move(connection)),
      readers_(std::move(readers)) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(catalog_path_.parent_path(), ec);
    if (ec) folder = catalog_path_.parent_path();
    data_folder_text_ = folder.lexically_normal().native();
    while (data_folder_text_.size() > 1 && data_folder_text_.back() == '/') data_folder_text_.pop_back();
    limit_the_log(conn_->get(), &log_checkpoints_);
    search_index_ready_ = has_search_index(*conn_);
    search_candidates_ = std::make_unique<SearchCandidates>();
    add_search_candidate_function(*conn_, search_candidates_.get());
}

Database::~Database() {
    {
        std::lock_guard<std::mutex> lock(indexer_mutex_);
        indexer_stop_ = true;
    }
    indexer_wake_.notify_all();
    if (indexer_.joinable()) indexer_.join();
    sqlite3_wal_hook(conn_->get(), nullptr, nullptr);  // its data goes before the connection
}

Result<DatabasePtr> open_database(const std::filesystem::path& data_folder, platform::PathRule path_rule,
                                  SearchIndexing indexing, CatalogReads reads) {
    std::error_code ec;
    (void)std::filesystem::status(data_folder, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::create_directories(data_folder, ignored);  // a failure shows in the open
    }
    std::filesystem::path catalog = data_folder / "tessary.db";
    const std::string& text = catalog.native();
    if (!is_valid_utf8(text)) return make_error("Invalid path: " + to_valid_utf8(text));
    if (auto pos = text.find('\0'); pos != std::string::npos)
        return make_error("nul byte found in provided data at position: " + std::to_string(pos));

    auto opened = sql::Connection::open(text, kOpenFlags);
    if (!opened) return std::move(opened).take_error();
    std::unique_ptr<sql::Connection> conn = std::move(opened).value();
    configure(*conn);

    if (auto r = conn->execute_batch(sql_text::kSchemaSql); !r) return std::move(r).take_error();
    // Only speed depends on them: a catalog that cannot take them (read-only
    // or full) still opens and answers the same.
    (void)conn->execute_batch(sql_text::kAddedIndexesSql);
    // Without the log a reader's lock would hold the writer's commits up:
    // such a catalog reads on the writer's connection.
    std::unique_ptr<ReadConnections> readers;
    if (reads == CatalogReads::own_connections && in_wal_mode(*conn))
        readers = std::make_unique<ReadConnections>([path = text] { return open_read_connection(path); }, kReadConnections);
    auto db = std::make_shared<Database>(std::move(catalog), std::move(conn), path_rule, std::move(readers));
    if (indexing == SearchIndexing::background) db->start_search_indexer();
    return db;
}

Result<void> Database::checkpoint_wal() {
    return locked([&](sql::Connection& c) -> Result<void> {
        // First what the reads under way let it copy; then, with no read of
        // ours holding a snapshot, the rest, while new reads wait.
        (void)sqlite3_wal_checkpoint_v2(c.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        read_gate_.closed([&] {
            auto st = c.prepare("PRAGMA wal_checkpoint(TRUNCATE);");
            if (st) (void)st->step();
        });
        return {};
    });
}

Result<void> Database::clear_all() {
    return locked([&](sql::Connection& c) -> Result<void> {
        TESSARY_TRY_VOID(c.execute_batch(sql_text::kClearAllSql));
        // Nothing is left to find; an index that is not there has nothing.
        if (search_index_ready_) (void)c.execute_batch(sql_text::kSearchIndexClearSql);
        return {};
    });
}

Result<void> Database::with_connection(const std::function<Result<void>(sqlite3*)>& f) {
    return locked([&](sql::Connection& c) { return f(c.get()); });
}

}  // namespace tessary
