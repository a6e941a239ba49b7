#pragma once
// The pieces of the gallery's item query that depend only on the filter:
// the search text's two forms, the WHERE clause with its parameters and the
// order clause. Built without a catalog, so they are tested on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/search_filter.hpp"
#include "platform/path_rule.hpp"

namespace tessary {

// One value bound to a plain "?" placeholder.
struct SqlParam {
    bool is_int = false;
    std::string text;
    int64_t number = 0;

    bool operator==(const SqlParam&) const = default;
};

// The search text's two forms, when the filter has one that is not blank.
struct TextTerms {
    std::string phrase;   // one full-text phrase
    std::string pattern;  // the LIKE pattern
    // For the search index: the trigrams of the pattern's runs of three
    // characters or more, as one MATCH text that wants them all; absent
    // when the pattern has no such run.
    std::optional<std::string> trigrams;
};
std::optional<TextTerms> text_terms(const SearchFilter& filter);

// The MATCH text for the trigram index that every text matching the LIKE
// pattern `text` (without its outer "%") contains: each three-character
// window of each run between the wildcards, quoted, at most
// kMaxSearchTrigrams of them (any of them narrows; more narrow further).
// Characters are code points, as LIKE and the trigram tokenizer read them.
inline constexpr size_t kMaxSearchTrigrams = 24;
std::optional<std::string> trigram_match(std::string_view text);

struct WhereClause {
    std::string sql;  // " WHERE " and the conditions joined by " AND ", or empty
    std::vector<SqlParam> params;
};

// The filter's conditions in their fixed order: the search text (unless
// `with_text` is false: the search walk tests it row by row), the folder,
// the media kinds, the favourite and metadata flags, the extensions.
WhereClause item_where(const SearchFilter& filter, platform::PathRule rule, bool with_text = true);

// " ORDER BY ..." for `sort_by`, compared exactly; any other text gives the
// newest first.
std::string_view item_order_clause(const std::string& sort_by);

}  // namespace tessary
