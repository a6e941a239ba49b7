#include "db/item_query.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "db/folder_match.hpp"
#include "model/records.hpp"

namespace tessary {

namespace {

constexpr std::string_view kTextCondition =
    "(id IN (SELECT item_id FROM items_fts WHERE items_fts MATCH ?) OR id IN (SELECT item_id FROM "
    "metadata WHERE positive_prompt LIKE ? OR negative_prompt LIKE ? OR tags_json LIKE ? OR "
    "model_name LIKE ?) OR file_name LIKE ?)";

// "{column} IN (?,?,...)" with one placeholder per value.
std::string in_list(std::string_view column, size_t n) {
    std::string cond(column);
    cond += " IN (";
    for (size_t i = 0; i < n; ++i) cond += i ? ",?" : "?";
    cond += ")";
    return cond;
}

// Lower-cased with the full mapping, leading dots removed: .PNG, ..png and
// png all give png.
std::string extension_value(const std::string& e) {
    std::string low = to_lower_full(to_valid_utf8(e));
    size_t dots = 0;
    while (dots < low.size() && low[dots] == '.') ++dots;
    return low.substr(dots);
}

}  // namespace

std::optional<TextTerms> text_terms(const SearchFilter& filter) {
    if (!filter.query) return std::nullopt;
    const std::string text = to_valid_utf8(*filter.query);  // the trim reads UTF-8
    const std::string_view t = trim_white_space(text);
    if (t.empty()) return std::nullopt;
    TextTerms terms;
    // One full-text phrase: no quote left inside, so no operator, prefix or
    // column filter can come from the user's text.
    terms.phrase = "\"";
    for (char ch : t)
        if (ch != '"') terms.phrase.push_back(ch);
    terms.phrase.push_back('"');
    // LIKE wildcards typed by the user stay wildcards.
    terms.pattern.reserve(t.size() + 2);
    terms.pattern.append("%").append(t).append("%");
    terms.trigrams = trigram_match(t);
    return terms;
}

std::optional<std::string> trigram_match(std::string_view text) {
    // SQLite's LIKE refuses a pattern longer than this and stops reading at
    // a NUL; such texts keep the plain statement, and its answer.
    constexpr size_t kLikePatternLimit = 50000;
    if (text.size() + 2 > kLikePatternLimit || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string match;
    std::vector<std::string_view> seen;
    std::vector<std::string_view> run;  // the code points of the current run
    auto add_windows = [&] {
        for (size_t i = 0; i + 3 <= run.size() && seen.size() < kMaxSearchTrigrams; ++i) {
            const std::string_view w(run[i].data(), size_t(run[i + 2].data() + run[i + 2].size() - run[i].data()));
            if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
            seen.push_back(w);
            if (!match.empty()) match.push_back(' ');
            match.push_back('"');
            for (char ch : w) {
                if (ch == '"') match.push_back('"');  // a quote inside a string is doubled
                match.push_back(ch);
            }
            match.push_back('"');
        }
        run.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '%' || ch == '_') {
            add_windows();
            ++i;
            continue;
        }
        // A code point's length from its lead byte (the text is valid UTF-8).
        const auto lead = static_cast<unsigned char>(ch);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        run.push_back(text.substr(i, std::min(n, text.size() - i)));
        i += n;
    }
    add_windows();
    if (match.empty()) return std::nullopt;
    return match;
}

WhereClause item_where(const SearchFilter& filter, platform::PathRule rule, bool with_text) {
    WhereClause w;
    std::vector<std::string> conditions;
    auto text_param = [&](std::string t) { w.params.push_back(SqlParam{false, std::move(t), 0}); };

    if (auto terms = with_text ? text_terms(filter) : std::nullopt) {
        conditions.emplace_back(kTextCondition);
        text_param(std::move(terms->phrase));
        for (int i = 0; i < 5; ++i) text_param(terms->pattern);
    }
    if (filter.folder_path) {
        // The folder and what lies below it, by whole components.
        FolderCondition folder = folder_condition("directory", *filter.folder_path, rule);
        conditions.push_back(std::move(folder.sql));
        for (auto& p : folder.params) text_param(std::move(p));
    }
    if (filter.media_types) {
        // Present, even empty, it decides alone.
        if (!filter.media_types->empty()) {
            conditions.push_back(in_list("media_type", filter.media_types->size()));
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
        conditions.push_back(in_list("lower(extension)", filter.extensions->size()));
        for (const auto& e : *filter.extensions) text_param(extension_value(e));
    }
    for (size_t i = 0; i < conditions.size(); ++i) {
        w.sql += i ? " AND " : " WHERE ";
        w.sql += conditions[i];
    }
    return w;
}

std::string_view item_order_clause(const std::string& sort_by) {
    if (sort_by == "date_asc") return " ORDER BY created_at ASC, file_name ASC";
    if (sort_by == "name_asc") return " ORDER BY file_name ASC, created_at DESC";
    if (sort_by == "size_desc") return " ORDER BY file_size DESC, created_at DESC";
    return " ORDER BY created_at DESC, file_name DESC";
}

}  // namespace tessary
