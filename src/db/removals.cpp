// Removals by path. How a given path text matches a stored one is the
// platform's path rule: on Linux the exact text (trailing "/" trimmed),
// since "\" is a file-name character and letter case tells files apart;
// the folded rule tries both slash forms and ASCII lower().
#include "db/database_impl.hpp"
#include "db/folder_match.hpp"

#include <cstdio>
#include <functional>

namespace tessary {

namespace {

using platform::PathRule;

std::string replace_all(std::string_view s, char from, char to) {
    std::string out(s);
    for (char& ch : out)
        if (ch == from) ch = to;
    return out;
}

// The two texts bound as ?1 and ?2 of the path-match statements.
std::pair<std::string, std::string> path_forms(std::string_view path, PathRule rule) {
    if (rule == PathRule::exact)
        return {std::string(path), platform::path_comparison_form(path, PathRule::exact)};
    return {replace_all(path, '/', '\\'), replace_all(path, '\\', '/')};
}

struct PathMatchSql {
    std::string_view find_id;
    std::string_view find_favorite;
    std::string_view delete_fts;
    std::string_view delete_metadata;
    std::string_view delete_items;
};

constexpr PathMatchSql kExactPathSql{
    "SELECT id FROM items WHERE path = ?1 OR path = ?2",
    "SELECT path FROM items WHERE is_favorite = 1 AND (path = ?1 OR path = ?2)",
    // Through the rowid the batch write gives each full-text row.
    "DELETE FROM items_fts WHERE rowid IN (SELECT rowid FROM items WHERE path = ?1 OR path = ?2) AND "
    "item_id IN (SELECT id FROM items WHERE path = ?1 OR path = ?2)",
    "DELETE FROM metadata WHERE item_id IN (SELECT id FROM items WHERE path = ?1 OR path = ?2)",
    "DELETE FROM items WHERE path = ?1 OR path = ?2",
};

constexpr PathMatchSql kFoldedPathSql{
    "SELECT id FROM items WHERE path = ?1 OR path = ?2 OR lower(path) = lower(?1) OR lower(path) = "
    "lower(?2)",
    "SELECT path FROM items WHERE is_favorite = 1 AND (path = ?1 OR path = ?2 OR lower(path) = lower(?1) OR "
    "lower(path) = lower(?2))",
    "DELETE FROM items_fts WHERE rowid IN (SELECT rowid FROM items WHERE path = ?1 OR path = ?2 OR "
    "lower(path) = lower(?1) OR lower(path) = lower(?2)) AND item_id IN (SELECT id FROM items WHERE "
    "path = ?1 OR path = ?2 OR lower(path) = lower(?1) OR lower(path) = lower(?2))",
    "DELETE FROM metadata WHERE item_id IN (SELECT id FROM items WHERE path = ?1 OR path = ?2 OR "
    "lower(path) = lower(?1) OR lower(path) = lower(?2))",
    "DELETE FROM items WHERE path = ?1 OR path = ?2 OR lower(path) = lower(?1) OR lower(path) = "
    "lower(?2)",
};

const PathMatchSql& path_sql(PathRule rule) {
    return rule == PathRule::exact ? kExactPathSql : kFoldedPathSql;
}

// A failed part of a removal that the removal goes on without: the rows it
// leaves behind are told on stderr.
void report_dropped(std::string_view what, const std::string& error) {
    std::fprintf(stderr, "tessary: %.*s: %s\n", static_cast<int>(what.size()), what.data(), error.c_str());
}

// Prepares, binds the texts as ?1, ?2, ... and runs one fresh statement.
Result<void> run_fresh(sql::Connection& c, std::string_view text, std::initializer_list<std::string_view> args) {
    TESSARY_TRY(st, c.prepare(text));
    int i = 1;
    for (auto a : args) st.bind_text(i++, a);
    if (int rc = st.run(); rc != SQLITE_OK) return c.failure(rc).error();
    return {};
}

}  // namespace

Result<void> Database::delete_item_by_path(std::string_view path) {
    return locked([&](sql::Connection& c) -> Result<void> {
        const PathMatchSql& q = path_sql(path_rule_);
        const auto [p1, p2] = path_forms(path, path_rule_);
        std::string id;
        {
            auto st = c.prepare(q.find_id);
            if (!st) return {};
            st->bind_text(1, p1);
            st->bind_text(2, p2);
            if (st->step() != SQLITE_ROW || st->column_type(0) != SQLITE_TEXT) return {};
            id = std::string(st->column_text(0));
        }
        // Each commits on its own; a failure does not stop the next, and
        // leaves rows of the item behind, so it is told.
        for (std::string_view text : {"DELETE FROM items_fts WHERE item_id = ?1", "DELETE FROM metadata WHERE item_id = ?1",
                                      "DELETE FROM items WHERE id = ?1"})
            if (auto r = run_fresh(c, text, {id}); !r) report_dropped("removing an item's rows", r.error());
        return {};
    });
}

namespace {

// Deletes the items of each path with their full-text and metadata rows,
// inside the caller's transaction; the number of item rows deleted.
Result<uint64_t> delete_paths(sql::Connection& c, PathRule rule, const std::vector<std::string>& paths) {
    const PathMatchSql& q = path_sql(rule);
    uint64_t total = 0;
    TESSARY_TRY(fts, c.prepare_cached(q.delete_fts));
    TESSARY_TRY(meta, c.prepare_cached(q.delete_metadata));
    TESSARY_TRY(items, c.prepare_cached(q.delete_items));
    for (const std::string& path : paths) {
        const auto [p1, p2] = path_forms(path, rule);
        for (sql::Statement* st : {&*fts, &*meta}) {
            st->bind_text(1, p1);
            st->bind_text(2, p2);
            const int rc = st->run();
            st->reset();
            // Dropped, unless SQLite ended the transaction: the rest
            // would then commit path by path.
            if (rc == SQLITE_OK) continue;
            if (!c.in_transaction()) return c.failure(rc).error();
            report_dropped("removing a path's full-text or metadata rows", c.failure(rc).message);
        }
        items->bind_text(1, p1);
        items->bind_text(2, p2);
        const int rc = items->run();
        if (rc != SQLITE_OK) return c.failure(rc).error();  // rolled back by the caller's transaction
        items->reset();
        total += static_cast<uint64_t>(sqlite3_changes64(c.get()));
    }
    return total;
}

// Runs a fresh statement with the folder condition's texts bound in order,
// handing each row's first column to `row` when given.
Result<void> run_with_folder(sql::Connection& c, const std::string& text, const FolderCondition& within,
                             const std::function<void(std::string_view)>& row = {}) {
    TESSARY_TRY(st, c.prepare(text));
    for (size_t i = 0; i < within.params.size(); ++i)
        if (int rc = st.bind_text(static_cast<int>(i + 1), within.params[i]); rc != SQLITE_OK)
            return c.failure(rc).error();
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        if (row && st.column_type(0) == SQLITE_TEXT) row(st.column_text(0));
    if (rc != SQLITE_DONE) return c.failure(rc).error();
    return {};
}

}  // namespace

Result<uint64_t> Database::delete_items_by_paths(const std::vector<std::string>& paths) {
    if (paths.empty()) return uint64_t{0};
    return locked([&](sql::Connection& c) -> Result<uint64_t> {
        TESSARY_TRY(tx, sql::Transaction::begin(c));
        TESSARY_TRY(total, delete_paths(c, path_rule_, paths));
        TESSARY_TRY_VOID(tx.commit());
        return total;
    });
}

Result<std::vector<std::string>> Database::remove_items(const std::vector<std::string>& files,
                                                        const std::vector<std::string>& folders) {
    using Out = Result<std::vector<std::string>>;
    if (files.empty() && folders.empty()) return std::vector<std::string>{};
    return locked([&](sql::Connection& c) -> Out {
        TESSARY_TRY(tx, sql::Transaction::begin(c));
        TESSARY_TRY_VOID(delete_paths(c, path_rule_, files));
        std::vector<std::string> removed;
        for (const std::string& folder : folders) {
            // Items in the folder and below it; never the whole catalog.
            const FolderCondition within = folder_condition("directory", folder, path_rule_);
            if (within.whole_tree) continue;
            const std::string sub = "SELECT id FROM items WHERE " + within.sql;
            TESSARY_TRY_VOID(run_with_folder(c, "SELECT path FROM items WHERE " + within.sql, within,
                                             [&](std::string_view p) { removed.emplace_back(p); }));
            for (const std::string& text : {"DELETE FROM items_fts WHERE item_id IN (" + sub + ")",
                                            "DELETE FROM metadata WHERE item_id IN (" + sub + ")",
                                            "DELETE FROM items WHERE " + within.sql})
                TESSARY_TRY_VOID(run_with_folder(c, text, within));
        }
        TESSARY_TRY_VOID(tx.commit());
        return removed;
    });
}

Result<std::vector<std::string>> Database::favorite_paths(const std::vector<std::string>& files,
                                                          const std::vector<std::string>& folders) {
    using Out = Result<std::vector<std::string>>;
    return locked([&](sql::Connection& c) -> Out {
        std::vector<std::string> out;
        if (!files.empty()) {
            TESSARY_TRY(st, c.prepare_cached(path_sql(path_rule_).find_favorite));
            for (const std::string& path : files) {
                const auto [p1, p2] = path_forms(path, path_rule_);
                st->bind_text(1, p1);
                st->bind_text(2, p2);
                int rc;
                while ((rc = st->step()) == SQLITE_ROW)
                    if (st->column_type(0) == SQLITE_TEXT) out.emplace_back(st->column_text(0));
                st->reset();
                if (rc != SQLITE_DONE) return c.failure(rc).error();
            }
        }
        for (const std::string& folder : folders) {
            const FolderCondition within = folder_condition("directory", folder, path_rule_);
            if (within.whole_tree) continue;
            TESSARY_TRY_VOID(run_with_folder(c, "SELECT path FROM items WHERE is_favorite = 1 AND " + within.sql,
                                             within, [&](std::string_view p) { out.emplace_back(p); }));
        }
        return out;
    });
}

Result<void> Database::delete_watched_folder(std::string_view folder, bool remove_items) {
    return locked([&](sql::Connection& c) -> Result<void> {
        const bool exact = path_rule_ == PathRule::exact;
        const std::string fwd = exact ? std::string(folder) : replace_all(folder, '\\', '/');
        const std::string back = exact ? std::string(folder) : replace_all(folder, '/', '\\');
        {
            TESSARY_TRY(st, c.prepare("DELETE FROM watched_folders WHERE path = ?1 OR path = ?2"));
            st.bind_text(1, fwd);
            st.bind_text(2, back);
            if (int rc = st.run(); rc != SQLITE_OK) return c.failure(rc).error();
        }
        if (!remove_items) return {};

        // Only the folder itself and what lies below it (folder_condition):
        // a folder text that is empty once its separators are trimmed
        // removes no items at all.
        const FolderCondition by_dir = folder_condition("directory", exact ? fwd : folder, path_rule_);
        const FolderCondition by_path = folder_condition("path", exact ? fwd : folder, path_rule_);
        if (by_dir.whole_tree) return {};

        TESSARY_TRY(tx, sql::Transaction::begin(c));
        const std::string where = by_dir.sql + " OR " + by_path.sql;
        std::vector<std::string> args = by_dir.params;
        args.insert(args.end(), by_path.params.begin(), by_path.params.end());
        const std::string sub = "SELECT id FROM items WHERE " + where;
        for (const std::string& text :
             {"DELETE FROM items_fts WHERE item_id IN (\n                    " + sub + "\n                )",
              "DELETE FROM metadata WHERE item_id IN (\n                    " + sub + "\n                )",
              "DELETE FROM items WHERE " + where}) {
            auto st = c.prepare(text);
            if (!st) {  // dropped; the next still runs
                report_dropped("removing a folder's items", st.error());
                continue;
            }
            for (size_t i = 0; i < args.size(); ++i) st->bind_text(static_cast<int>(i + 1), args[i]);
            const int rc = st->run();
            if (rc == SQLITE_OK) continue;
            if (!c.in_transaction()) return c.failure(rc).error();
            report_dropped("removing a folder's items", c.failure(rc).message);
        }
        return tx.commit();
    });
}

}  // namespace tessary
