#pragma once
// A thin RAII layer over the SQLite C interface: the connection with its
// statement cache, statements and a transaction that rolls back unless
// committed. Errors carry sqlite3_errmsg taken at the moment of failure.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "common/result.hpp"

namespace tessary::sql {

class Connection;

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : s_(s) {}
    Statement(Statement&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept {
        if (this != &o) { finalize(); s_ = std::exchange(o.s_, nullptr); }
        return *this;
    }
    ~Statement() { finalize(); }

    sqlite3_stmt* get() const { return s_; }
    sqlite3_stmt* release() { return std::exchange(s_, nullptr); }
    void finalize() {
        if (s_) sqlite3_finalize(s_);
        s_ = nullptr;
    }

    // Binders return the SQLite result code.
    // Always a text, never NULL: an empty view may have no data pointer,
    // which SQLite would bind as NULL.
    int bind_text(int i, std::string_view v) {
        return sqlite3_bind_text64(s_, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // A text that stays alive and unchanged until the statement has been
    // stepped and bound again: SQLite keeps the pointer instead of a copy.
    int bind_text_static(int i, std::string_view v) {
        return sqlite3_bind_text64(s_, i, v.data() ? v.data() : "", v.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int bind_opt_text_static(int i, const std::optional<std::string>& v) {
        return v ? bind_text_static(i, *v) : bind_null(i);
    }
    int bind_i64(int i, int64_t v) { return sqlite3_bind_int64(s_, i, v); }
    int bind_f64(int i, double v) { return sqlite3_bind_double(s_, i, v); }
    int bind_null(int i) { return sqlite3_bind_null(s_, i); }
    int bind_opt_text(int i, const std::optional<std::string>& v) { return v ? bind_text(i, *v) : bind_null(i); }
    template <class T>
    int bind_opt_i64(int i, const std::optional<T>& v) { return v ? bind_i64(i, static_cast<int64_t>(*v)) : bind_null(i); }
    template <class T>
    int bind_opt_f64(int i, const std::optional<T>& v) { return v ? bind_f64(i, static_cast<double>(*v)) : bind_null(i); }

    int step() { return sqlite3_step(s_); }
    // Steps to the end, rows discarded; SQLITE_OK or the failure code.
    int run() {
        int rc;
        while ((rc = sqlite3_step(s_)) == SQLITE_ROW) {}
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    void reset() { sqlite3_reset(s_); }

    int column_type(int i) const { return sqlite3_column_type(s_, i); }
    int64_t column_i64(int i) const { return sqlite3_column_int64(s_, i); }
    double column_f64(int i) const { return sqlite3_column_double(s_, i); }
    // The column's text bytes (valid until the next step).
    std::string_view column_text(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, i))) : std::string_view();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// A statement taken from the connection's cache; goes back (reset, bindings
// cleared) when destroyed.
class CachedStatement {
public:
    CachedStatement(Connection& c, std::string sql, Statement st)
        : conn_(&c), sql_(std::move(sql)), st_(std::move(st)) {}
    CachedStatement(CachedStatement&& o) noexcept = default;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement& operator*() { return st_; }
    Statement* operator->() { return &st_; }

private:
    Connection* conn_;
    std::string sql_;
    Statement st_;
};

// Display text and code of one failure, captured before anything else can
// overwrite the connection's message.
struct Failure {
    int code = SQLITE_OK;  // extended code
    std::string message;
    Error error() const { return make_error(message); }
};

class Connection {
public:
    static constexpr size_t kStatementCacheCapacity = 16;

    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static Result<std::unique_ptr<Connection>> open(const std::string& path, int flags);

    sqlite3* get() const { return db_.get(); }
    Failure failure() const;
    Failure failure(int rc) const;

    // Runs a batch of statements; stops at the first failing one.
    Result<void> execute_batch(std::string_view sql);
    // A fresh statement (the whole text must be one statement).
    Result<Statement> prepare(std::string_view sql);
    // A statement from the cache, prepared on first use.
    Result<CachedStatement> prepare_cached(std::string_view sql);

    bool in_transaction() const { return db_ && sqlite3_get_autocommit(db_.get()) == 0; }
    size_t cached_statement_count() const { return cache_.size(); }

private:
    friend class CachedStatement;
    void return_to_cache(std::string sql, Statement st);

    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    // Declared before the cache, so the cached statements are finalized
    // before the connection closes.
    std::unique_ptr<sqlite3, Close> db_;
    std::list<std::pair<std::string, Statement>> cache_;  // most recently returned first
};

// BEGIN DEFERRED on construction; ROLLBACK on destruction unless commit()
// ended the transaction.
class Transaction {
public:
    static Result<Transaction> begin(Connection& c);
    // The same with BEGIN and COMMIT from the statement cache (a read
    // connection's, where nothing else competes for it).
    static Result<Transaction> begin_cached(Connection& c);
    Transaction(Transaction&& o) noexcept : c_(std::exchange(o.c_, nullptr)), cached_(o.cached_) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() { rollback(); }

    Result<void> commit();
    // Rolls back if the connection is still inside a transaction; the
    // rollback's own error is dropped.
    void rollback();

private:
    Transaction(Connection& c, bool cached) : c_(&c), cached_(cached) {}
    Connection* c_;
    bool cached_ = false;
};

}  // namespace tessary::sql
