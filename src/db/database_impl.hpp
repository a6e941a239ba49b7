#pragma once
// Shared by the catalog's source files: the lock wrapper every operation
// runs inside.

#include <cstdint>
#include <exception>
#include <string>

#include "common/text.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"

namespace tessary {

// Runs `f` on the connection with the catalog lock held. When the lock is
// broken it fails at once; an exception escaping `f` breaks it (std::mutex
// has no poisoning of its own) and fails this call.
template <class F>
auto Database::locked(F&& f) -> decltype(f(std::declval<sql::Connection&>())) {
    using R = decltype(f(std::declval<sql::Connection&>()));
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return R(make_error(kBrokenCatalogLockText));
    try {
        return f(*conn_);
    } catch (const std::exception& e) {
        broken_ = true;
        return R(make_error(std::string("catalog operation failed: ") + e.what()));
    } catch (...) {
        broken_ = true;
        return R(make_error("catalog operation failed"));
    }
}

// ASCII needs no further check; most stored texts are.
inline bool ascii_or_valid_utf8(std::string_view v) {
    unsigned char high = 0;
    for (unsigned char c : v) high |= c;
    return high < 0x80 || is_valid_utf8(v);
}

// A column that must be valid UTF-8 text, as a view of SQLite's bytes
// (valid until the next step).
inline bool column_utf8_view(const sql::Statement& st, int col, std::string_view& out) {
    if (st.column_type(col) != SQLITE_TEXT) return false;
    out = st.column_text(col);
    return ascii_or_valid_utf8(out);
}

// A column that must be valid UTF-8 text.
inline bool column_utf8(const sql::Statement& st, int col, std::string& out) {
    std::string_view v;
    if (!column_utf8_view(st, col, v)) return false;
    out.assign(v.data(), v.size());
    return true;
}

// Steps through the rows of a fresh statement, handing each to `read`; a
// failing step ends the list with what was read. Only a failure to prepare
// (or to bind, in `bind`) is an error.
template <class Out, class ReadRow, class Bind>
Result<Out> read_rows(sql::Connection& c, std::string_view text, ReadRow read, Bind bind) {
    auto st = c.prepare(text);
    if (!st) return std::move(st).take_error();
    if (int rc = bind(*st); rc != SQLITE_OK) return c.failure(rc).error();
    Out out;
    while (st->step() == SQLITE_ROW) read(*st, out);
    return out;
}

template <class Out, class ReadRow>
Result<Out> read_rows(sql::Connection& c, std::string_view text, ReadRow read) {
    return read_rows<Out>(c, text, read, [](sql::Statement&) { return SQLITE_OK; });
}

}  // namespace tessary
