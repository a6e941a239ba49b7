// Favourites, watched folders and the path lists used by the rescans.
#include <chrono>

#include "db/database_impl.hpp"
#include "db/sql_text.hpp"

namespace tessary {


// Succeeds also when no item has this id: the UPDATE then changes no row, and the count of changed
// rows is not looked at.
Result<void> Database::set_favorite(std::string_view id, bool favorite) {
    return locked([&](sql::Connection& c) -> Result<void> {
        TESSARY_TRY(st, c.prepare("UPDATE items SET is_favorite = ?1 WHERE id = ?2"));
        st.bind_i64(1, favorite ? 1 : 0);
        st.bind_text(2, id);
        if (int rc = st.run(); rc != SQLITE_OK) return c.failure(rc).error();
        return {};
    });
}

// Marks the paths in one transaction, so a failure at one path returns before the commit and none
// of the marks is kept. Flags already set elsewhere are never cleared, and a path without an item
// changes nothing. An empty list succeeds without taking the lock.
Result<void> Database::mark_favorites(const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    return locked([&](sql::Connection& c) -> Result<void> {
        TESSARY_TRY(tx, sql::Transaction::begin(c));
        {
            TESSARY_TRY(st, c.prepare_cached("UPDATE items SET is_favorite = 1 WHERE path = ?1"));
            for (const std::string& path : paths) {
                st->bind_text(1, path);
                const int rc = st->run();
                // The same cached statement serves the next path, and SQLite refuses new bindings
                // on a statement still in mid-run. The result is taken first, so the reset happens
                // on failure too.
                st->reset();
                if (rc != SQLITE_OK) return c.failure(rc).error();
            }
        }
        return tx.commit();
    });
}

// A row means true and a finished statement without one means false; any other step result is an
// error, so a failed read is not mistaken for an absent path.
Result<bool> Database::has_item_path(std::string_view path) {
    return reading([&](sql::Connection& c) -> Result<bool> {
        TESSARY_TRY(st, c.prepare_cached("SELECT 1 FROM items WHERE path = ?1"));
        if (int rc = st->bind_text(1, path); rc != SQLITE_OK) return c.failure(rc).error();
        const int rc = st->step();
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return c.failure(rc).error();
    });
}

Result<void> Database::add_watched_folder(std::string_view path) {
    // Read before the lock is taken, so waiting for another operation does not shift the time
    // stored.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    return locked([&](sql::Connection& c) -> Result<void> {
        // When the insert meets a uniqueness conflict, the existing row stays with its first
        // added_at and the call still succeeds.
        TESSARY_TRY(st, c.prepare(
            "INSERT OR IGNORE INTO watched_folders (path, is_recursive, added_at) VALUES (?1, 1, ?2)"));
        st.bind_text(1, path);
        st.bind_i64(2, now);
        if (int rc = st.run(); rc != SQLITE_OK) return c.failure(rc).error();
        return {};
    });
}

Result<std::vector<std::string>> Database::list_watched_folders() {
    return reading([&](sql::Connection& c) {
        // added_at holds whole seconds, so folders added within the same second come in no fixed
        // order.
        return read_rows<std::vector<std::string>>(
            c, "SELECT path FROM watched_folders ORDER BY added_at ASC",
            [](const sql::Statement& st, std::vector<std::string>& out) {
                if (auto path = column_utf8(st, 0)) out.push_back(std::move(*path));
            });
    });
}

Result<std::vector<ItemIdPath>> Database::get_items_needing_metadata() {
    return locked([&](sql::Connection& c) {
        return read_rows<std::vector<ItemIdPath>>(
            c, sql_text::kItemsNeedingMetadataSql,
            [](const sql::Statement& st, std::vector<ItemIdPath>& out) {
                auto id = column_utf8(st, 0);
                auto path = column_utf8(st, 1);
                if (id && path) out.push_back(ItemIdPath{std::move(*id), std::move(*path)});
            });
    });
}

Result<std::unordered_map<std::string, int64_t>> Database::get_path_mtimes() {
    return locked([&](sql::Connection& c) {
        return read_rows<std::unordered_map<std::string, int64_t>>(
            c, "SELECT path, modified_at FROM items",
            [](const sql::Statement& st, std::unordered_map<std::string, int64_t>& out) {
                auto path = column_utf8(st, 0);
                // A row whose time is not an integer is left out rather than entered as 0.
                if (path && st.column_type(1) == SQLITE_INTEGER) out.emplace(std::move(*path), st.column_i64(1));
            });
    });
}

// Takes only the items directly in the directory: for /x/y, a file stored under /x/y/z is not
// listed, unlike with folder_condition.
Result<std::vector<std::string>> Database::paths_in_directory(std::string_view directory) {
    return locked([&](sql::Connection& c) {
        return read_rows<std::vector<std::string>>(
            c, "SELECT path FROM items WHERE directory = ?1",
            [](const sql::Statement& st, std::vector<std::string>& out) {
                if (auto path = column_utf8(st, 0)) out.push_back(std::move(*path));
            },
            [&](sql::Statement& st) { return st.bind_text(1, directory); });
    });
}

}  // namespace tessary
