// The gallery's item query: one statement built from fixed pieces, every
// value bound.
#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "db/database_impl.hpp"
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

// One row as a MediaItem; false when a column does not convert.
bool read_row(const sql::Statement& st, MediaItem& it) {
    std::string kind;
    if (!column_utf8(st, 0, it.id) || !column_utf8(st, 1, it.path) || !column_utf8(st, 2, it.file_name) ||
        !column_utf8(st, 3, it.directory) || !column_utf8(st, 4, it.extension) || !column_utf8(st, 5, kind))
        return false;
    it.media_type = stored_kind(kind);
    int64_t size, has_meta, fav, rating;
    if (!read_int(st, 6, size) || !read_int(st, 7, it.created_at) || !read_int(st, 8, it.modified_at))
        return false;
    it.file_size = static_cast<uint64_t>(size);
    if (!read_opt_u32(st, 9, it.width) || !read_opt_u32(st, 10, it.height)) return false;
    switch (st.column_type(11)) {
        case SQLITE_NULL: it.duration_seconds.reset(); break;
        case SQLITE_FLOAT:
        case SQLITE_INTEGER: it.duration_seconds = st.column_f64(11); break;
        default: return false;
    }
    if (!read_int(st, 12, has_meta) || !read_int(st, 13, fav) || !read_int(st, 14, rating)) return false;
    if (rating < 0 || rating > 255) return false;
    it.has_metadata = has_meta == 1;
    it.is_favorite = fav == 1;
    it.rating = static_cast<uint8_t>(rating);
    it.metadata.reset();
    return true;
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
            conditions.emplace_back("directory LIKE ?");
            text_param(*filter.folder_path + "%");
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

        std::vector<MediaItem> items;
        items.reserve(static_cast<size_t>(std::min<uint64_t>(filter.limit, 4096)));
        // Done, or a failed step cuts the list short.
        while (st.step() == SQLITE_ROW) {
            items.emplace_back();
            if (!read_row(st, items.back())) items.pop_back();
        }
        return items;
    });
}

}  // namespace tessary
