// The search index's upkeep: created on first use of a catalog, filled
// and kept up to date from the pending list by a thread of its own, which
// stays away while writes keep coming (a scan's chunks go first).
#include <limits>

#include "db/database_impl.hpp"
#include "db/sql_text.hpp"

namespace tessary {

namespace {

// How long writes must have been quiet before the indexer works, and how
// many items it indexes per transaction (a few tens of milliseconds with
// long prompts: other commands wait no longer than that for the lock).
constexpr auto kIndexerQuiet = std::chrono::milliseconds(1500);
constexpr uint64_t kIndexerChunk = 1000;
// After this many items indexed, the index's segments are merged in steps.
constexpr uint64_t kMergeAfterRows = 50000;
// After a failure (a busy or read-only catalog) the next try.
constexpr auto kIndexerRetry = std::chrono::seconds(30);

Result<int64_t> single_int(sql::Connection& c, std::string_view sql, int64_t arg, int64_t when_none) {
    TESSARY_TRY(st, c.prepare(sql));
    st.bind_i64(1, arg);
    const int rc = st.step();
    if (rc == SQLITE_ROW) return st.column_i64(0);
    if (rc == SQLITE_DONE) return when_none;
    return c.failure(rc).error();
}

}  // namespace

bool has_search_index(sql::Connection& c) {
    auto st = c.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!st) return false;
    for (std::string_view name : sql_text::kSearchIndexTables) {
        st->bind_text(1, name);
        const bool present = st->step() == SQLITE_ROW && st->column_i64(0) == 1;
        st->reset();
        if (!present) return false;
    }
    return true;
}

void add_search_candidate_function(sql::Connection& c, const SearchCandidates* found) {
    auto test = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        const auto* set = static_cast<const SearchCandidates*>(sqlite3_user_data(ctx));
        sqlite3_result_int(ctx, set->contains(sqlite3_value_int64(argv[0])) ? 1 : 0);
    };
    // Only for this program's own statements: never from a view or trigger
    // stored in the catalog. Without it a search with many candidates takes
    // the plain statement.
    (void)sqlite3_create_function_v2(c.get(), "search_candidate", 1,
                                     SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                     const_cast<SearchCandidates*>(found), test, nullptr, nullptr, nullptr);
}

Result<uint64_t> Database::update_search_index(uint64_t max_rows, uint64_t count_up_to) {
    return locked([&](sql::Connection& c) -> Result<uint64_t> {
        if (!search_index_ready_) {
            // The index and the whole catalog listed as
            // pending come in one transaction: a search never sees an index
            // without the list of what it lacks.
            TESSARY_TRY(tx, sql::Transaction::begin(c));
            TESSARY_TRY_VOID(c.execute_batch(sql_text::kSearchIndexSchemaSql));
            TESSARY_TRY_VOID(tx.commit());
            search_index_ready_ = true;
        }
        if (max_rows > 0) {
            TESSARY_TRY(tx, sql::Transaction::begin(c));
            const int64_t offset = static_cast<int64_t>(std::min<uint64_t>(max_rows, INT64_MAX) - 1);
            TESSARY_TRY(last, single_int(c,
                                         "SELECT item_rowid FROM items_trigram_pending ORDER BY item_rowid "
                                         "LIMIT 1 OFFSET ?1",
                                         offset, std::numeric_limits<int64_t>::max()));
            uint64_t added = 0;
            for (std::string_view sql : {sql_text::kSearchIndexAddSql, sql_text::kSearchIndexDoneSql}) {
                TESSARY_TRY(st, c.prepare_cached(sql));
                st->bind_i64(1, last);
                const int rc = st->run();
                st->reset();
                if (rc != SQLITE_OK) return c.failure(rc).error();
                if (added == 0) added = static_cast<uint64_t>(sqlite3_changes64(c.get()));
            }
            TESSARY_TRY_VOID(tx.commit());
            indexed_since_merge_ += added;
        }
        TESSARY_TRY(left, single_int(c, "SELECT count(*) FROM (SELECT 1 FROM items_trigram_pending LIMIT ?1)",
                                     static_cast<int64_t>(std::min<uint64_t>(count_up_to, INT64_MAX)), 0));
        return static_cast<uint64_t>(left);
    });
}

Result<bool> Database::merge_search_index() {
    return locked([&](sql::Connection& c) -> Result<bool> {
        if (!search_index_ready_) return false;
        TESSARY_TRY(tx, sql::Transaction::begin(c));
        const int64_t before = sqlite3_total_changes64(c.get());
        TESSARY_TRY_VOID(c.execute_batch(sql_text::kSearchIndexMergeSql));
        const bool more = sqlite3_total_changes64(c.get()) - before > 1;  // the command itself counts one
        TESSARY_TRY_VOID(tx.commit());
        if (!more) indexed_since_merge_ = 0;
        return more;
    });
}

void Database::start_search_indexer() {
    {
        std::lock_guard<std::mutex> lock(indexer_mutex_);
        if (indexer_.joinable()) return;
        // Start-up's first commands go first.
        indexer_not_before_ = std::chrono::steady_clock::now() + kIndexerQuiet;
    }
    indexer_ = std::thread([this] { run_search_indexer(); });
}

void Database::search_index_written() {
    {
        std::lock_guard<std::mutex> lock(indexer_mutex_);
        indexer_has_work_ = true;
        indexer_not_before_ = std::max(indexer_not_before_, std::chrono::steady_clock::now() + kIndexerQuiet);
    }
    indexer_wake_.notify_all();
}

void Database::run_search_indexer() {
    std::unique_lock<std::mutex> lock(indexer_mutex_);
    while (!indexer_stop_) {
        if (!indexer_has_work_) {
            indexer_wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < indexer_not_before_) {
            indexer_wake_.wait_until(lock, indexer_not_before_);
            continue;
        }
        lock.unlock();
        // The pending items first; then, after many, the index's segments
        // merged into one (a search reads one list per trigram instead of
        // one per segment: a third of the time after a large build).
        const auto left = update_search_index(kIndexerChunk, 1);
        Result<bool> more = left ? Result<bool>(*left > 0) : Result<bool>(make_error(left.error()));
        if (more && !*more && indexed_since_merge_ >= kMergeAfterRows) more = merge_search_index();
        lock.lock();
        if (!more) {
            indexer_not_before_ = std::chrono::steady_clock::now() + kIndexerRetry;
        } else if (!*more) {
            indexer_has_work_ = false;
        }
    }
}

}  // namespace tessary
