// The gallery's item query: one statement built from fixed pieces, every
// value bound.
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/database_impl.hpp"
#include "db/item_query.hpp"
#include "db/row_arena.hpp"
#include "db/sql_text.hpp"
#include "model/records_json.hpp"

namespace tessary {

// The staged result of one item query.
struct StagedRows {
    RowArena arena;
    size_t rows = 0;
    size_t json_size = 2;  // "[" and "]", the rows and their commas
    bool released_cache = false;
};

// Staged rows from this size on make a result large (about 50,000 rows).
constexpr size_t kLargeResultBytes = size_t{8} << 20;

namespace {

// A column's integer; nullopt for any other value.
std::optional<int64_t> column_int(const sql::Statement& st, int col) {
    if (st.column_type(col) != SQLITE_INTEGER) return std::nullopt;
    return st.column_i64(col);
}

// A pixel side: NULL (absent) or an integer of 32 bits. False when the
// column is neither, which leaves the row out.
struct PixelSide {
    bool converts = false;
    std::optional<uint32_t> value;
};
PixelSide column_pixel_side(const sql::Statement& st, int col) {
    const int t = st.column_type(col);
    if (t == SQLITE_NULL) return {true, std::nullopt};
    if (t != SQLITE_INTEGER) return {};
    const int64_t v = st.column_i64(col);
    if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return {};
    return {true, static_cast<uint32_t>(v)};
}

MediaType stored_kind(std::string_view t) { return media_type_from_text(t).value_or(MediaType::Other); }

// The rows are staged compactly first, and the list (or its JSON text) is
// built once at its final size from them: a MediaItem is large (it embeds
// the optional metadata), and growing a vector of them, or an answer text,
// would move and re-touch every byte several times. Fresh memory is the
// dearest part of a large answer, so a row keeps its directory, file name
// and extension as slices of its path when they are (they nearly always
// are), and no huge pages are asked for: on the machines measured, first
// touching huge pages took six times as long as small ones.
enum TextColumn { kId, kPath, kFileName, kDirectory, kExtension, kTextColumns };

// Everything of one row but its texts, which follow it in the arena.
struct StagedRow {
    uint64_t file_size;
    int64_t created_at;
    int64_t modified_at;
    double duration_seconds;
    uint32_t width;
    uint32_t height;
    uint32_t text_size[kTextColumns];  // SQLite's text sizes are ints
    uint8_t media_type;                // a MediaType
    uint8_t flags;
    uint8_t rating;

    static constexpr uint8_t kHasMetadata = 1, kFavorite = 2, kWidth = 4, kHeight = 8, kDuration = 16,
                             kPathSlices = 32;
};
static_assert(alignof(StagedRow) <= 8 && sizeof(StagedRow) == 64);

// Directory, file name and extension as slices of the path: the path is
// the directory, "/", the file name, which ends in "." and the extension.
bool parts_are_path_slices(const std::string_view (&t)[kTextColumns]) {
    const std::string_view p = t[kPath], d = t[kDirectory], f = t[kFileName], e = t[kExtension];
    if (p.size() != d.size() + 1 + f.size() || p[d.size()] != '/') return false;
    if (p.compare(0, d.size(), d) != 0 || p.compare(d.size() + 1, f.size(), f) != 0) return false;
    if (e.empty()) return true;  // an empty text is a slice anywhere
    return f.size() > e.size() && f[f.size() - e.size() - 1] == '.' &&
           f.compare(f.size() - e.size(), e.size(), e) == 0;
}

void path_slices(std::string_view (&t)[kTextColumns], const uint32_t (&size)[kTextColumns]) {
    const std::string_view p = t[kPath];
    t[kDirectory] = p.substr(0, size[kDirectory]);
    t[kFileName] = p.substr(size[kDirectory] + 1, size[kFileName]);
    t[kExtension] = p.substr(p.size() - size[kExtension], size[kExtension]);
}

MediaItemFields fields_of(const StagedRow& r, const std::string_view (&text)[kTextColumns]) {
    MediaItemFields f;
    f.id = text[kId];
    f.path = text[kPath];
    f.file_name = text[kFileName];
    f.directory = text[kDirectory];
    f.extension = text[kExtension];
    f.media_type = static_cast<MediaType>(r.media_type);
    f.file_size = r.file_size;
    f.created_at = r.created_at;
    f.modified_at = r.modified_at;
    if (r.flags & StagedRow::kWidth) f.width = r.width;
    if (r.flags & StagedRow::kHeight) f.height = r.height;
    if (r.flags & StagedRow::kDuration) f.duration_seconds = r.duration_seconds;
    f.has_metadata = r.flags & StagedRow::kHasMetadata;
    f.is_favorite = r.flags & StagedRow::kFavorite;
    f.rating = r.rating;
    return f;
}

// The current row's fixed part and its texts (views of SQLite's bytes), or
// nullopt when a column does not convert.
struct RowColumns {
    StagedRow row{};
    std::string_view text[kTextColumns];
};

std::optional<RowColumns> convert_row(const sql::Statement& st) {
    RowColumns out;
    for (int col = 0; col < kTextColumns; ++col) {
        const auto t = column_utf8_view(st, col);
        if (!t) return std::nullopt;
        out.text[col] = *t;
    }
    const auto kind = column_utf8_view(st, 5);
    const auto size = column_int(st, 6), created = column_int(st, 7), modified = column_int(st, 8);
    const PixelSide width = column_pixel_side(st, 9), height = column_pixel_side(st, 10);
    const int duration_type = st.column_type(11);
    const auto has_meta = column_int(st, 12), fav = column_int(st, 13), rating = column_int(st, 14);
    if (!kind || !size || !created || !modified || !width.converts || !height.converts) return std::nullopt;
    if (duration_type != SQLITE_NULL && duration_type != SQLITE_FLOAT && duration_type != SQLITE_INTEGER)
        return std::nullopt;
    if (!has_meta || !fav || !rating || *rating < 0 || *rating > 255) return std::nullopt;

    StagedRow& r = out.row;
    r.media_type = static_cast<uint8_t>(stored_kind(*kind));
    r.file_size = static_cast<uint64_t>(*size);
    r.created_at = *created;
    r.modified_at = *modified;
    if (width.value) r.flags |= StagedRow::kWidth, r.width = *width.value;
    if (height.value) r.flags |= StagedRow::kHeight, r.height = *height.value;
    if (duration_type != SQLITE_NULL) {
        r.flags |= StagedRow::kDuration;
        r.duration_seconds = st.column_f64(11);
    }
    if (*has_meta == 1) r.flags |= StagedRow::kHasMetadata;
    if (*fav == 1) r.flags |= StagedRow::kFavorite;
    r.rating = static_cast<uint8_t>(*rating);
    for (int col = 0; col < kTextColumns; ++col) r.text_size[col] = static_cast<uint32_t>(out.text[col].size());
    if (parts_are_path_slices(out.text)) r.flags |= StagedRow::kPathSlices;
    return out;
}

// Stages the current row; a row whose columns do not all convert is left
// out, silently.
void stage_row(const sql::Statement& st, StagedRows& out, bool measure_json) {
    const auto converted = convert_row(st);
    if (!converted) return;
    const StagedRow& r = converted->row;
    const auto& text = converted->text;
    if (measure_json) out.json_size += media_item_without_metadata_json_size(fields_of(r, text)) + (out.rows ? 1 : 0);
    out.arena.append(&r, sizeof r);
    const int stored = (r.flags & StagedRow::kPathSlices) ? kPath + 1 : kTextColumns;
    for (int col = 0; col < stored; ++col) out.arena.append(text[col].data(), text[col].size());
    out.arena.align();
    ++out.rows;
}

// Reads the staged rows back in order, giving back what it has passed.
class StagedReader {
public:
    explicit StagedReader(RowArena& arena) : arena_(arena) {}

    // The next row, or nullopt after the last.
    std::optional<RowColumns> next() {
        if (offset_ >= arena_.size()) return std::nullopt;
        RowColumns out;
        StagedRow& r = out.row;
        const char* p = arena_.data() + offset_;
        std::memcpy(&r, p, sizeof r);
        p += sizeof r;
        const bool slices = r.flags & StagedRow::kPathSlices;
        const int stored = slices ? kPath + 1 : kTextColumns;
        for (int col = 0; col < stored; ++col) {
            out.text[col] = std::string_view(p, r.text_size[col]);
            p += r.text_size[col];
        }
        if (slices) path_slices(out.text, r.text_size);
        offset_ = (static_cast<size_t>(p - arena_.data()) + 7) / 8 * 8;
        return out;
    }
    // Everything before the row last read is done with.
    void release_read() {
        constexpr size_t kStep = size_t{4} << 20;
        if (offset_ - released_ >= kStep) {
            arena_.release_before(last_start_);
            released_ = last_start_;
        }
        last_start_ = offset_;
    }

private:
    RowArena& arena_;
    size_t offset_ = 0;
    size_t last_start_ = 0;
    size_t released_ = 0;
};

std::vector<MediaItem> build_items(StagedRows& staged) {
    std::vector<MediaItem> items;
    items.reserve(staged.rows);
    StagedReader reader(staged.arena);
    while (const auto row = reader.next()) {
        const MediaItemFields f = fields_of(row->row, row->text);
        // Built in place, members in declaration order; metadata stays absent.
        items.emplace_back(std::string(f.id), std::string(f.path), std::string(f.file_name),
                           std::string(f.directory), std::string(f.extension), f.media_type, f.file_size,
                           f.created_at, f.modified_at, f.width, f.height, f.duration_seconds, f.has_metadata,
                           f.is_favorite, f.rating);
        reader.release_read();
    }
    return items;
}

std::string build_json(StagedRows& staged) {
    std::string out;
    out.reserve(staged.json_size);
    out.push_back('[');
    StagedReader reader(staged.arena);
    bool first = true;
    while (const auto row = reader.next()) {
        if (!first) out.push_back(',');
        first = false;
        append_media_item_without_metadata_json(out, fields_of(row->row, row->text));
        reader.release_read();
    }
    out.push_back(']');
    return out;
}

// The statement text and its parameters for a filter.
struct BuiltQuery {
    std::string sql;
    std::vector<SqlParam> params;
};

// Which rows the search walk goes through: all of them, or only the
// candidates gathered for it: looked up through their rowids (few), or
// picked out while reading the order's index (many: the page's rows come
// early, and the others cost no read of their row).
enum class WalkRows { all, candidates, candidates_in_order };

// The filter's statement. For the search walk: the text condition left
// out, two more columns (the rowid and whether the file name matches the
// pattern, bound first) and no page clause.
BuiltQuery build_query(const SearchFilter& filter, platform::PathRule rule, const TextTerms* walk = nullptr,
                       WalkRows rows = WalkRows::all) {
    BuiltQuery q;
    WhereClause where = item_where(filter, rule, /*with_text=*/walk == nullptr);
    if (rows != WalkRows::all)
        where.sql.append(where.sql.empty() ? " WHERE " : " AND ")
            .append(rows == WalkRows::candidates ? "rowid IN (SELECT item_rowid FROM temp.search_candidates)"
                                                 : "search_candidate(rowid)");
    if (walk) {
        constexpr std::string_view kFrom = "FROM items ";
        std::string_view head = sql_text::kQueryHeadSql;
        head.remove_suffix(kFrom.size());
        q.sql.append(head).append(", rowid, file_name LIKE ? ").append(kFrom);
        q.params.push_back(SqlParam{false, walk->pattern, 0});
    } else {
        q.sql = sql_text::kQueryHeadSql;
    }
    q.sql += where.sql;
    q.sql += item_order_clause(filter.sort_by);
    for (auto& p : where.params) q.params.push_back(std::move(p));
    if (walk) return q;
    q.sql += " LIMIT ? OFFSET ?";
    q.params.push_back(SqlParam{true, {}, static_cast<int64_t>(filter.limit)});
    q.params.push_back(SqlParam{true, {}, static_cast<int64_t>(filter.offset)});
    return q;
}

Result<sql::Statement> prepare_bound(sql::Connection& c, const BuiltQuery& q) {
    auto prepared = c.prepare(q.sql);
    if (!prepared) return prepared;
    sql::Statement& st = *prepared;
    for (size_t i = 0; i < q.params.size(); ++i) {
        const int idx = static_cast<int>(i + 1);
        const int rc = q.params[i].is_int ? st.bind_i64(idx, q.params[i].number) : st.bind_text(idx, q.params[i].text);
        if (rc != SQLITE_OK) return c.failure(rc).error();
    }
    return prepared;
}

// How many rows the search walk may look at before it leaves the page to
// the plain statement; it leaves earlier once the matches found so far
// show that the page would take more (checked every kSearchWalkStep rows).
constexpr uint64_t kSearchWalkRows = 12000;
constexpr uint64_t kSearchWalkStep = 1024;

// A search's page found by walking the rows in the page's order and testing
// each, cheapest test first, until the page is full: its file name against
// the pattern, its rowid against the full-text matches, then its metadata
// against the pattern. The plain statement gathers every match in the
// whole catalog (each LIKE over all the metadata) before it can order
// them; the walk stops at the page's last match, so a search that matches
// often answers its first pages at once. Over all rows (when the search
// index cannot narrow the search) it serves only orders an index gives,
// and gives up (false) when the page would take more than `budget` rows,
// leaving it to the plain statement. The matches are the plain
// statement's: full-text rows are found by their rowid, which the batch
// write makes their item's own, and a row found so counts only when it is
// that item's (its item_id).
//
// Walking the candidates only, it never gives up: the rows left out cannot
// match. Only the rows the search index (or its pending list) names can
// pass the metadata's LIKE: the others are not probed.
Result<bool> walk_search(sql::Connection& c, const SearchFilter& filter, platform::PathRule rule,
                         const TextTerms& terms, const SearchCandidates& found, StagedRows& out,
                         bool measure_json, WalkRows rows, uint64_t budget) {
    auto may_match_metadata = [&](int64_t rowid) {
        return !found.indexed || std::binary_search(found.trigram.begin(), found.trigram.end(), rowid) ||
               std::binary_search(found.pending.begin(), found.pending.end(), rowid);
    };
    auto fts_own = c.prepare("SELECT 1 FROM items_fts WHERE rowid = ?1 AND item_id = ?2");
    auto meta = c.prepare(
        "SELECT 1 FROM metadata WHERE item_id = ?1 AND (positive_prompt LIKE ?2 OR negative_prompt LIKE ?2 OR "
        "tags_json LIKE ?2 OR model_name LIKE ?2)");
    if (!fts_own || !meta) return false;
    meta->bind_text(2, terms.pattern);
    auto probe = [](sql::Statement& st) {
        const bool found = st.step() == SQLITE_ROW;
        st.reset();
        return found;
    };

    auto walk = prepare_bound(c, build_query(filter, rule, &terms, rows));
    if (!walk) return false;
    sql::Statement& st = *walk;
    constexpr int kRowid = 15, kNameMatches = 16;
    const uint64_t wanted = filter.offset + std::min<uint64_t>(filter.limit, UINT64_MAX - filter.offset);
    uint64_t matched = 0;
    uint64_t looked = 0;
    int rc = SQLITE_ROW;
    while (matched < wanted && (rc = st.step()) == SQLITE_ROW) {
        if (++looked % kSearchWalkStep == 0 && rows == WalkRows::all) {
            // At this rate the page would need this many rows in all. Before
            // the first match there is no rate: the newest rows may simply be
            // files without the text (a batch of videos), so the walk goes on
            // to its bound.
            const double rows_for_page =
                matched == 0 ? double(looked) : double(looked) * double(wanted) / double(matched);
            if (rows_for_page > double(budget)) return false;
        }
        bool match = st.column_i64(kNameMatches) == 1;
        if (!match && st.column_type(0) == SQLITE_TEXT) {
            const std::string_view id = st.column_text(0);
            const int64_t rowid = st.column_i64(kRowid);
            if (std::binary_search(found.phrase.begin(), found.phrase.end(), rowid)) {
                fts_own->bind_i64(1, rowid);
                fts_own->bind_text(2, id);
                match = probe(*fts_own);
            }
            if (!match && may_match_metadata(rowid)) {
                meta->bind_text(1, id);
                match = probe(*meta);
            }
        }
        if (!match) continue;
        // A row that does not convert still takes its place in the page.
        if (matched++ >= filter.offset) stage_row(st, out, measure_json);
    }
    return matched == wanted || rc == SQLITE_DONE;
}

// Up to this many candidates are looked up through their rowids and
// sorted; more are picked out while reading the order's index, which
// reaches a first page's rows after a small part of it, unless the page
// lies deep among the candidates (then most of the index would be read).
constexpr size_t kFewSearchCandidates = 2000;
constexpr uint64_t kDeepPageShare = 10;  // a page ending past a tenth of them
// In an order no index gives, beyond this many candidates the plain
// statement, which reads every row once, costs no more than walking them.
constexpr size_t kMostSearchCandidates = 400000;

// Appends the rowids a statement yields (ascending, as the indexes give
// them). False on any failure, which the plain statement reports if it
// meets it too.
bool read_rowids(sql::Connection& c, std::string_view sql, const std::string* match, std::vector<int64_t>& out) {
    auto st = c.prepare(sql);
    if (!st) return false;
    if (match) st->bind_text(1, *match);
    int rc;
    while ((rc = st->step()) == SQLITE_ROW) out.push_back(st->column_i64(0));
    return rc == SQLITE_DONE;
}

// The rows that can match a search's text: the full-text phrase's, and,
// when the search index can narrow it (a run of three characters, and not
// a catalog still mostly waiting to be indexed), those whose texts are not
// indexed yet and those whose indexed texts hold all of the pattern's
// trigrams (a superset of the LIKE tests' rows). False on a failure to
// read the phrase's rows.
bool read_candidates(sql::Connection& c, const TextTerms& terms, bool search_index, SearchCandidates& out) {
    out = SearchCandidates{};
    if (!read_rowids(c, "SELECT rowid FROM items_fts WHERE items_fts MATCH ?1", &terms.phrase, out.phrase))
        return false;
    if (search_index && terms.trigrams) {
        const std::string pending_sql = "SELECT item_rowid FROM items_trigram_pending LIMIT " +
                                        std::to_string(kMostSearchCandidates + 1);
        out.indexed = read_rowids(c, pending_sql, nullptr, out.pending) &&
                      out.pending.size() <= kMostSearchCandidates &&
                      read_rowids(c, "SELECT rowid FROM items_trigram WHERE items_trigram MATCH ?1",
                                  &*terms.trigrams, out.trigram);
        if (!out.indexed) out.trigram.clear(), out.pending.clear();
    }
    return true;
}

// The candidates in temp.search_candidates, for a walk through their
// rowids.
bool store_candidates(sql::Connection& c, const SearchCandidates& found) {
    if (!c.execute_batch("CREATE TEMP TABLE IF NOT EXISTS search_candidates (item_rowid INTEGER PRIMARY KEY);"
                         "DELETE FROM temp.search_candidates;"))
        return false;
    auto st = c.prepare_cached("INSERT OR IGNORE INTO temp.search_candidates (item_rowid) VALUES (?1)");
    if (!st) return false;
    for (const auto* list : {&found.trigram, &found.pending, &found.phrase})
        for (int64_t rowid : *list) {
            (*st)->bind_i64(1, rowid);
            const int rc = (*st)->run();
            (*st)->reset();
            if (rc != SQLITE_OK) return false;
        }
    return true;
}

// The filter's plain statement, its rows staged.
Result<StagedRows> stage_plain(sql::Connection& c, const SearchFilter& filter, platform::PathRule rule,
                               bool measure_json) {
    StagedRows staged;
    auto prepared = prepare_bound(c, build_query(filter, rule));
    if (!prepared) return std::move(prepared).take_error();
    sql::Statement& st = *prepared;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) stage_row(st, staged, measure_json);
    if (rc != SQLITE_DONE) return c.failure(rc).error();  // never a list cut short
    st.finalize();
    if (staged.arena.size() >= kLargeResultBytes) {
        // A large answer would otherwise sit beside a full page cache,
        // which such a query has cycled through anyway; what it held is
        // read again from the system's cache when next needed.
        (void)sqlite3_db_release_memory(c.get());
        staged.released_cache = true;
    }
    return staged;
}

}  // namespace

// Runs the filter's statement (for a search, the walk first) and stages
// its rows; the statements are gone (their sorter and cursors freed) when
// this returns.
Result<StagedRows> Database::stage_query(const SearchFilter& filter, bool measure_json) {
    return reading([&](sql::Connection& c, SearchCandidates& found) -> Result<StagedRows> {
        StagedRows staged;
        const auto terms = text_terms(filter);
        const bool indexed_order = filter.sort_by != "name_asc" && filter.sort_by != "size_desc";
        if (terms && filter.limit > 0) {
            auto walk = [&](WalkRows rows, uint64_t budget) {
                auto walked =
                    walk_search(c, filter, path_rule_, *terms, found, staged, measure_json, rows, budget);
                if (walked && *walked) return true;
                staged = StagedRows{};
                return false;
            };
            bool done = false;
            if (read_candidates(c, *terms, search_index_ready_.load(), found)) {
                const size_t n = found.size();
                if (!found.indexed) {
                    done = indexed_order && walk(WalkRows::all, kSearchWalkRows);
                } else if (const uint64_t wanted = filter.offset + std::min(filter.limit, UINT64_MAX - filter.offset);
                           n <= kFewSearchCandidates ||
                           ((!indexed_order || wanted > n / kDeepPageShare) && n <= kMostSearchCandidates)) {
                    done = store_candidates(c, found) && walk(WalkRows::candidates, 0);
                    (void)c.execute_batch("DELETE FROM temp.search_candidates");
                } else if (indexed_order) {
                    done = walk(WalkRows::candidates_in_order, 0);
                }
            }
            found = SearchCandidates{};  // their memory goes back now
            if (done) return staged;
        }
        return stage_plain(c, filter, path_rule_, measure_json);
    });
}

Result<std::vector<MediaItem>> Database::query_items(SearchFilter filter) {
    auto staged = stage_query(filter, false);
    if (!staged) return std::move(staged).take_error();
    return build_items(*staged);
}

Result<std::string> Database::query_items_json(SearchFilter filter) {
    auto staged = stage_query(filter, true);
    if (!staged) return std::move(staged).take_error();
    // The pages the catalog's cache gave back return to the system before
    // the answer takes fresh ones.
    if (staged->released_cache) (void)malloc_trim(0);
    return build_json(*staged);
}

}  // namespace tessary
