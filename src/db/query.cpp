// The gallery's item query: one statement built from fixed pieces, every
// value bound.
#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "db/database_impl.hpp"
#include "db/folder_match.hpp"
#include "platform/memory_advice.hpp"
#include "db/records_json.hpp"
#include "db/sql_text.hpp"

namespace tessary {

namespace {

constexpr std::string_view kTextCondition =
    "(id IN (SELECT item_id FROM items_fts WHERE items_fts MATCH ?) OR id IN (SELECT item_id FROM "
    "metadata WHERE positive_prompt LIKE ? OR negative_prompt LIKE ? OR tags_json LIKE ? OR "
    "model_name LIKE ?) OR file_name LIKE ?)";

std::string_view order_clause(const std::string& sort_by) {
    if (sort_by == "date_asc") return " ORDER BY created_at ASC, file_name ASC";
    if (sort_by == "name_asc") return " ORDER BY file_name ASC, created_at DESC";
    if (sort_by == "size_desc") return " ORDER BY file_size DESC, created_at DESC";
    return " ORDER BY created_at DESC, file_name DESC";
}

struct Param {
    bool is_int = false;
    std::string text;
    int64_t number = 0;
};

void append_placeholders(std::string& sql, size_t n) {
    for (size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
}

bool read_int(const sql::Statement& st, int col, int64_t& out) {
    if (st.column_type(col) != SQLITE_INTEGER) return false;
    out = st.column_i64(col);
    return true;
}

bool read_opt_u32(const sql::Statement& st, int col, std::optional<uint32_t>& out) {
    const int t = st.column_type(col);
    if (t == SQLITE_NULL) { out.reset(); return true; }
    if (t != SQLITE_INTEGER) return false;
    const int64_t v = st.column_i64(col);
    if (v < 0 || v > std::numeric_limits<uint32_t>::max()) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

MediaType stored_kind(std::string_view t) { return media_type_from_text(t).value_or(MediaType::Other); }

// The rows are gathered compactly first and the list is built once at its
// final size: a MediaItem is large (it embeds the optional metadata), and
// growing a vector of them would move and re-touch every item several times.
constexpr int kTextColumns = 5;  // id, path, file_name, directory, extension

// Everything of one row but its texts, which sit in the chunk's arena.
struct StagedRow {
    uint32_t text_size[kTextColumns];  // SQLite's text sizes are ints
    MediaType media_type;
    bool has_metadata;
    bool is_favorite;
    uint8_t rating;
    uint64_t file_size;
    int64_t created_at;
    int64_t modified_at;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<double> duration_seconds;
};

struct StagedChunk {
    static constexpr size_t kRows = 4096;
    static constexpr size_t kTextBytesPerRow = 160;  // a 32-digit id, a path, its parts
    std::vector<StagedRow> rows;
    std::string texts;  // the rows' texts, back to back
};

// Stages the current row; false (nothing kept) when a column does not convert.
bool stage_row(const sql::Statement& st, StagedChunk& chunk) {
    std::string_view text[kTextColumns];
    for (int col = 0; col < kTextColumns; ++col)
        if (!column_utf8_view(st, col, text[col])) return false;
    std::string_view kind;
    if (!column_utf8_view(st, 5, kind)) return false;
    StagedRow r;
    r.media_type = stored_kind(kind);
    int64_t size, has_meta, fav, rating;
    if (!read_int(st, 6, size) || !read_int(st, 7, r.created_at) || !read_int(st, 8, r.modified_at))
        return false;
    r.file_size = static_cast<uint64_t>(size);
    if (!read_opt_u32(st, 9, r.width) || !read_opt_u32(st, 10, r.height)) return false;
    switch (st.column_type(11)) {
        case SQLITE_NULL: r.duration_seconds.reset(); break;
        case SQLITE_FLOAT:
        case SQLITE_INTEGER: r.duration_seconds = st.column_f64(11); break;
        default: return false;
    }
    if (!read_int(st, 12, has_meta) || !read_int(st, 13, fav) || !read_int(st, 14, rating)) return false;
    if (rating < 0 || rating > 255) return false;
    r.has_metadata = has_meta == 1;
    r.is_favorite = fav == 1;
    r.rating = static_cast<uint8_t>(rating);
    for (int col = 0; col < kTextColumns; ++col) {
        r.text_size[col] = static_cast<uint32_t>(text[col].size());
        chunk.texts.append(text[col]);
    }
    chunk.rows.push_back(r);
    return true;
}

std::vector<MediaItem> build_items(const std::vector<StagedChunk>& chunks) {
    size_t total = 0;
    for (const auto& c : chunks) total += c.rows.size();
    std::vector<MediaItem> items;
    items.reserve(total);
    platform::advise_huge_pages(items.data(), total * sizeof(MediaItem));
    for (const auto& c : chunks) {
        const char* p = c.texts.data();
        for (const StagedRow& r : c.rows) {
            auto text = [&p](uint32_t n) {
                std::string s(p, n);
                p += n;
                return s;
            };
            std::string id = text(r.text_size[0]);
            std::string path = text(r.text_size[1]);
            std::string file_name = text(r.text_size[2]);
            std::string directory = text(r.text_size[3]);
            std::string extension = text(r.text_size[4]);
            // Built in place, members in declaration order; metadata stays absent.
            items.emplace_back(std::move(id), std::move(path), std::move(file_name), std::move(directory),
                               std::move(extension), r.media_type, r.file_size, r.created_at, r.modified_at,
                               r.width, r.height, r.duration_seconds, r.has_metadata, r.is_favorite, r.rating);
        }
    }
    return items;
}

}  // namespace

Result<std::vector<MediaItem>> Database::query_items(SearchFilter filter) {
    return locked([&](sql::Connection& c) -> Result<std::vector<MediaItem>> {
        std::string sql(sql_text::kQueryHeadSql);
        std::vector<std::string> conditions;
        std::vector<Param> params;
        auto text_param = [&](std::string t) { params.push_back(Param{false, std::move(t), 0}); };

        if (filter.query) {
            const std::string text = to_valid_utf8(*filter.query);  // the trim reads UTF-8
            const std::string_view t = trim_white_space(text);
            if (!t.empty()) {
                // One full-text phrase: no quote left inside, so no operator,
                // prefix or column filter can come from the user's text.
                std::string phrase = "\"";
                for (char ch : t)
                    if (ch != '"') phrase.push_back(ch);
                phrase.push_back('"');
                // LIKE wildcards typed by the user stay wildcards.
                std::string pattern = "%" + std::string(t) + "%";
                conditions.emplace_back(kTextCondition);
                text_param(std::move(phrase));
                for (int i = 0; i < 5; ++i) text_param(pattern);
            }
        }
        if (filter.folder_path) {
            // The folder and what lies below it, by whole components.
            FolderCondition folder = folder_condition("directory", *filter.folder_path, path_rule_);
            conditions.push_back(std::move(folder.sql));
            for (auto& p : folder.params) text_param(std::move(p));
        }
        if (filter.media_types) {
            if (!filter.media_types->empty()) {
                std::string cond = "media_type IN (";
                append_placeholders(cond, filter.media_types->size());
                cond += ")";
                conditions.push_back(std::move(cond));
                for (MediaType k : *filter.media_types) text_param(media_type_text(k));
            }
        } else if (filter.media_type) {
            conditions.emplace_back("media_type = ?");
            text_param(media_type_text(*filter.media_type));
        }
        if (filter.only_favorites) conditions.emplace_back("is_favorite = 1");
        if (filter.only_with_metadata) conditions.emplace_back("has_metadata = 1");
        if (filter.only_without_metadata) conditions.emplace_back("has_metadata = 0");
        if (filter.extensions && !filter.extensions->empty()) {
            std::string cond = "lower(extension) IN (";
            append_placeholders(cond, filter.extensions->size());
            cond += ")";
            conditions.push_back(std::move(cond));
            for (const auto& e : *filter.extensions) {
                std::string low = to_lower_full(to_valid_utf8(e));
                size_t dots = 0;
                while (dots < low.size() && low[dots] == '.') ++dots;
                text_param(low.substr(dots));
            }
        }
        if (!conditions.empty()) {
            sql += " WHERE ";
            for (size_t i = 0; i < conditions.size(); ++i) {
                if (i) sql += " AND ";
                sql += conditions[i];
            }
        }
        sql += order_clause(filter.sort_by);
        sql += " LIMIT ? OFFSET ?";
        params.push_back(Param{true, {}, static_cast<int64_t>(filter.limit)});
        params.push_back(Param{true, {}, static_cast<int64_t>(filter.offset)});

        auto prepared = c.prepare(sql);
        if (!prepared) return std::move(prepared).take_error();
        sql::Statement& st = *prepared;
        for (size_t i = 0; i < params.size(); ++i) {
            const int idx = static_cast<int>(i + 1);
            const int rc = params[i].is_int ? st.bind_i64(idx, params[i].number)
                                            : st.bind_text(idx, params[i].text);
            if (rc != SQLITE_OK) return c.failure(rc).error();
        }

        std::vector<StagedChunk> chunks;
        // Done, or a failed step cuts the list short.
        while (st.step() == SQLITE_ROW) {
            if (chunks.empty() || chunks.back().rows.size() == StagedChunk::kRows) {
                // Full chunks once the rows are known to be many; a first
                // chunk small, whatever the limit, as the rows may be few.
                const size_t rows = chunks.empty() ? std::min<uint64_t>(filter.limit, 64) : StagedChunk::kRows;
                chunks.emplace_back();
                chunks.back().rows.reserve(rows);
                chunks.back().texts.reserve(rows * StagedChunk::kTextBytesPerRow);
            }
            stage_row(st, chunks.back());
        }
        return build_items(chunks);
    });
}

}  // namespace tessary
