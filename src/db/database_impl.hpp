#pragma once
// Shared by the catalog's source files: the wrappers every operation runs
// inside (the writer's lock, or a read connection).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/text.hpp"
#include "db/database.hpp"
#include "db/read_connections.hpp"
#include "db/search_candidates.hpp"
#include "db/sqlite.hpp"

namespace tessary {

// Runs `body`; an exception escaping it sets `broken` and becomes the
// call's error, so no exception leaves a catalog operation.
template <class R, class Body>
R breaking_on_exception(std::atomic<bool>& broken, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        broken = true;
        return R(make_error(std::string("catalog operation failed: ") + e.what()));
    } catch (...) {
        broken = true;
        return R(make_error("catalog operation failed"));
    }
}

// Runs `f` on the connection with the catalog lock held. When the lock is
// broken it fails at once; an exception escaping `f` breaks it (std::mutex
// has no poisoning of its own) and fails this call.
template <class F>
auto Database::locked(F&& f) -> decltype(f(std::declval<sql::Connection&>())) {
    using R = decltype(f(std::declval<sql::Connection&>()));
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return R(make_error(kBrokenCatalogLockText));
    return breaking_on_exception<R>(broken_, [&] { return f(*conn_); });
}

// Runs `f` (taking the connection, and the search candidates when it
// asks for them) on a read connection inside one read transaction: every
// statement of the operation reads the same snapshot, the last commit
// before it began. Without read connections it runs under the catalog
// lock on the writer's connection, as every operation once did. A broken
// lock fails it, and an exception escaping `f` breaks the lock.
template <class F>
auto Database::reading(F&& f) {
    auto call = [&](sql::Connection& c, SearchCandidates& found) {
        if constexpr (std::is_invocable_v<F&, sql::Connection&>)
            return f(c);
        else
            return f(c, found);
    };
    using R = decltype(call(std::declval<sql::Connection&>(), std::declval<SearchCandidates&>()));
    if (broken_) return R(make_error(kBrokenCatalogLockText));
    ReadConnections::Lease lease = readers_ ? readers_->take() : ReadConnections::Lease();
    if (!lease) return locked([&](sql::Connection& c) { return call(c, *search_candidates_); });
    return breaking_on_exception<R>(broken_, [&]() -> R {
        ReadGate::Pass pass(read_gate_);
        auto tx = sql::Transaction::begin_cached(*lease->conn);
        if (!tx) return R(std::move(tx).take_error());
        R out = call(*lease->conn, *lease->candidates);
        (void)tx->commit();  // a read's commit only ends its snapshot; the rollback does too
        return out;
    });
}

// Whether the catalog holds the search index's tables.
bool has_search_index(sql::Connection& c);

// Adds search_candidate(rowid) to the connection: whether `found` holds the
// rowid (for reading an index with SQLite testing each entry before it
// reads the row).
void add_search_candidate_function(sql::Connection& c, const SearchCandidates* found);

// ASCII needs no further check; most stored texts are.
inline bool ascii_or_valid_utf8(std::string_view v) {
    unsigned char high = 0;
    for (unsigned char c : v) high |= c;
    return high < 0x80 || is_valid_utf8(v);
}

// A column's text when it is valid UTF-8 text, as a view of SQLite's bytes
// (valid until the next step); nullopt for any other value.
inline std::optional<std::string_view> column_utf8_view(const sql::Statement& st, int col) {
    if (st.column_type(col) != SQLITE_TEXT) return std::nullopt;
    const std::string_view v = st.column_text(col);
    if (!ascii_or_valid_utf8(v)) return std::nullopt;
    return v;
}

// The same as a copy.
inline std::optional<std::string> column_utf8(const sql::Statement& st, int col) {
    const auto v = column_utf8_view(st, col);
    if (!v) return std::nullopt;
    return std::string(*v);
}

// Steps through the rows of a fresh statement, handing each to `read`. A
// failure to prepare, to bind (in `bind`) or to step is the error: no list
// cut short is ever returned.
template <class Out, class ReadRow, class Bind>
Result<Out> read_rows(sql::Connection& c, std::string_view text, ReadRow read, Bind bind) {
    TESSARY_TRY(st, c.prepare(text));
    if (int rc = bind(st); rc != SQLITE_OK) return c.failure(rc).error();
    Out out;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) read(st, out);
    if (rc != SQLITE_DONE) return c.failure(rc).error();
    return out;
}

template <class Out, class ReadRow>
Result<Out> read_rows(sql::Connection& c, std::string_view text, ReadRow read) {
    return read_rows<Out>(c, text, read, [](sql::Statement&) { return SQLITE_OK; });
}

}  // namespace tessary
