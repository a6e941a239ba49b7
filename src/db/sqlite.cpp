/*
 * Compiles and runs SQL on one SQLite handle, keeping finished statements for reuse and turning
 * result codes into errors. A cached statement leaves the connection's list while it is in use and
 * comes back when its holder is destroyed. Transactions run their BEGIN and COMMIT through the
 * same connection. Holders and transactions keep plain pointers to the connection, so it must
 * outlive them and stay at its address.
 */
#include "db/sqlite.hpp"

namespace tessary::sql {

// A moved-from holder still has its connection pointer but an empty statement, so the second test
// keeps it from returning anything.
CachedStatement::~CachedStatement() {
    if (conn_ && st_.get()) conn_->return_to_cache(std::move(sql_), std::move(st_));
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    auto conn = std::make_unique<Connection>(raw);  // owns the handle even when the open failed
    if (rc != SQLITE_OK) return make_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return conn;
}

Failure Connection::failure() const {
    return Failure{sqlite3_extended_errcode(db_.get()), sqlite3_errmsg(db_.get())};
}

// Masking with 0xff leaves the primary code: 517 (SQLITE_BUSY_SNAPSHOT) becomes 5 (SQLITE_BUSY),
// so the connection's message still counts as a match.
Failure Connection::failure(int rc) const {
    // The message belongs to the last call on the connection; use it when it
    // describes this code, else the code's own text.
    if (sqlite3_extended_errcode(db_.get()) == rc || sqlite3_errcode(db_.get()) == (rc & 0xff))
        return Failure{rc, sqlite3_errmsg(db_.get())};
    return Failure{rc, sqlite3_errstr(rc)};
}

// Outside a transaction, statements that ran before the failing one keep their effect.
Result<void> Connection::execute_batch(std::string_view sql) {
    const char* p = sql.data();
    const char* end = sql.data() + sql.size();
    while (p < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_.get(), p, static_cast<int>(end - p), &raw, &tail);
        if (rc != SQLITE_OK) return failure(rc).error();
        Statement st(raw);
        p = tail;
        if (!raw) continue;  // white space or a comment
        int s;
        while ((s = st.step()) == SQLITE_ROW) {}
        if (s != SQLITE_DONE) return failure(s).error();
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), 0, &raw, &tail);
    if (rc != SQLITE_OK) return failure(rc).error();
    if (!raw) return make_error("not an error");  // an empty text has no statement
    return Statement(raw);
}

Result<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == sql) {
            // Taken out rather than shared: asking for the same text again meanwhile compiles a
            // second statement, so two users never step one cursor.
            CachedStatement cs(*this, std::move(it->first), std::move(it->second));
            cache_.erase(it);
            return cs;
        }
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    if (rc != SQLITE_OK) return failure(rc).error();
    if (!raw) return make_error("not an error");
    return CachedStatement(*this, std::string(sql), Statement(raw));
}

void Connection::return_to_cache(std::string sql, Statement st) {
    sqlite3_reset(st.get());
    // Statically bound texts may be gone by the next use, so no pointer to them may stay bound.
    sqlite3_clear_bindings(st.get());
    cache_.emplace_front(std::move(sql), std::move(st));
    while (cache_.size() > kStatementCacheCapacity) cache_.pop_back();
}

namespace {

Result<void> run_cached(Connection& c, std::string_view sql) {
    TESSARY_TRY(st, c.prepare_cached(sql));
    if (const int rc = st->run(); rc != SQLITE_OK) return c.failure(rc).error();
    return {};
}

}  // namespace

// The object exists only once BEGIN has succeeded, so a BEGIN refused inside an open transaction
// does not roll that one back.
Result<Transaction> Transaction::begin(Connection& c) {
    auto r = c.execute_batch("BEGIN DEFERRED");
    if (!r) return std::move(r).take_error();
    return Transaction(c, false);
}

Result<Transaction> Transaction::begin_cached(Connection& c) {
    auto r = run_cached(c, "BEGIN DEFERRED");
    if (!r) return std::move(r).take_error();
    return Transaction(c, true);
}

Result<void> Transaction::commit() {
    if (!c_) return {};
    auto r = cached_ ? run_cached(*c_, "COMMIT") : c_->execute_batch("COMMIT");
    // A failed COMMIT, such as a busy one, can leave the transaction open; keeping the pointer
    // lets the destructor roll it back.
    if (r) c_ = nullptr;
    return r;
}

void Transaction::rollback() {
    // SQLite ends the transaction itself after some errors, and a ROLLBACK would then fail.
    if (c_ && c_->in_transaction()) (void)c_->execute_batch("ROLLBACK");
    c_ = nullptr;
}

}  // namespace tessary::sql
