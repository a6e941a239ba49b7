/*
 * Checks the SQL pieces made for an item search as plain strings, with no catalog opened.
 * item_where turns a filter into conditions and their parameters, which must stay in step because
 * each "?" takes the next parameter. trigram_match turns a search text into quoted three-character
 * pieces, or into nothing where it has no usable piece. item_order_clause picks an ordering by
 * name, with a second column to settle ties.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/item_query.hpp"

namespace tessary {
namespace {

SearchFilter base() {
    SearchFilter f;
    f.sort_by = "date_desc";
    f.limit = 10;
    return f;
}

// The conditions and their text parameters for one filter, without a catalog.
TEST(ItemWhere, ConditionsInTheirOrderWithTheirParameters) {
    struct Case {
        const char* name;
        void (*set)(SearchFilter&);
        std::string sql;
        std::vector<std::string> params;
    };
    // Six placeholders: the quoted phrase for MATCH, then the same LIKE pattern five times, four
    // for metadata columns and one for the file name. Cases with a query list their parameters in
    // that order.
    const std::string text_sql =
        "(id IN (SELECT item_id FROM items_fts WHERE items_fts MATCH ?) OR id IN (SELECT item_id FROM "
        "metadata WHERE positive_prompt LIKE ? OR negative_prompt LIKE ? OR tags_json LIKE ? OR "
        "model_name LIKE ?) OR file_name LIKE ?)";
    // The folder case turns "/m/a/" into an equality with "/m/a" and a range from "/m/a/" up to
    // but not including "/m/a0". "0" is the character right after "/", so the range holds what
    // begins with "/m/a/" and leaves out a sibling such as "/m/ab". In the query case the inner
    // quotes go from the phrase but stay in the LIKE pattern.
    const Case cases[] = {
        {"nothing", [](SearchFilter&) {}, "", {}},
        {"blank query", [](SearchFilter& f) { f.query = " \t\u3000"; }, "", {}},
        {"query trimmed, inner quotes leave the phrase only",
         [](SearchFilter& f) { f.query = " a \"cat\" 5% "; },
         " WHERE " + text_sql,
         {"\"a cat 5%\"", "%a \"cat\" 5%%", "%a \"cat\" 5%%", "%a \"cat\" 5%%", "%a \"cat\" 5%%", "%a \"cat\" 5%%"}},
        {"only quotes: an empty phrase", [](SearchFilter& f) { f.query = "\"\""; },
         " WHERE " + text_sql,
         {"\"\"", "%\"\"%", "%\"\"%", "%\"\"%", "%\"\"%", "%\"\"%"}},
        {"folder, trailing separator trimmed", [](SearchFilter& f) { f.folder_path = "/m/a/"; },
         " WHERE (directory = ? OR (directory >= ? AND directory < ?))", {"/m/a", "/m/a/", "/m/a0"}},
        {"kinds decide over the kind",
         [](SearchFilter& f) {
             f.media_type = MediaType::Video;
             f.media_types = std::vector<MediaType>{MediaType::Image, MediaType::Audio};
         },
         " WHERE media_type IN (?,?)", {"image", "audio"}},
        {"empty kinds: no kind condition at all",
         [](SearchFilter& f) {
             // The single kind is ignored even beside an empty list: the list decides as soon as
             // it is present.
             f.media_type = MediaType::Video;
             f.media_types = std::vector<MediaType>{};
         },
         "", {}},
        {"the kind alone", [](SearchFilter& f) { f.media_type = MediaType::Video; }, " WHERE media_type = ?",
         {"video"}},
        {"flags, both metadata flags together",
         [](SearchFilter& f) {
             f.only_favorites = true;
             f.only_with_metadata = true;
             f.only_without_metadata = true;
         },
         " WHERE is_favorite = 1 AND has_metadata = 1 AND has_metadata = 0", {}},
        {"extensions lower-cased, leading dots gone",
         [](SearchFilter& f) { f.extensions = std::vector<std::string>{".PNG", "..jpg", "WebP", "ÄB"}; },
         " WHERE lower(extension) IN (?,?,?,?)", {"png", "jpg", "webp", "äb"}},
        {"empty extensions", [](SearchFilter& f) { f.extensions = std::vector<std::string>{}; }, "", {}},
        {"every condition in order",
         [](SearchFilter& f) {
             f.query = "x";
             f.folder_path = "/m";
             f.media_type = MediaType::Text;
             f.only_favorites = true;
             f.extensions = std::vector<std::string>{"txt"};
         },
         " WHERE " + text_sql +
             " AND (directory = ? OR (directory >= ? AND directory < ?)) AND media_type = ? AND is_favorite = 1 "
             "AND lower(extension) IN (?)",
         {"\"x\"", "%x%", "%x%", "%x%", "%x%", "%x%", "/m", "/m/", "/m0", "text", "txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchFilter f = base();
        c.set(f);
        const WhereClause w = item_where(f, platform::PathRule::exact);
        EXPECT_EQ(w.sql, c.sql);
        std::vector<std::string> params;
        for (const auto& p : w.params) {
            // Flags are written into the SQL as fixed numbers, so only texts are bound.
            EXPECT_FALSE(p.is_int);
            params.push_back(p.text);
        }
        EXPECT_EQ(params, c.params);
    }
}

TEST(ItemWhere, SearchWalkLeavesTheTextConditionOut) {
    SearchFilter f = base();
    f.query = "cat";
    f.only_favorites = true;
    EXPECT_EQ(item_where(f, platform::PathRule::exact, /*with_text=*/false).sql, " WHERE is_favorite = 1");
    // The six text parameters must go together with their condition, or later ones would bind to
    // the wrong placeholders.
    EXPECT_TRUE(item_where(f, platform::PathRule::exact, false).params.empty());
}

// The trigrams every text matching a LIKE pattern holds, as one MATCH
// text; nothing where no run between the wildcards has three characters.
TEST(TrigramMatch, RunsBetweenWildcardsByCodePoint) {
    // A run of n characters has n - 2 windows: "victorian" gives 7 and "wings" 3. A quote inside a
    // window is doubled. The two long cases sit at SQLite's default limit of 50000 bytes for a
    // LIKE pattern: with a "%" at each end, 49998 comes to exactly 50000 and 49999 to one more.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"cat", "\"cat\""},
        {"Cats", "\"Cat\" \"ats\""},
        {"ca", std::nullopt},
        {"%", std::nullopt},
        {"ab_cd%ef", std::nullopt},  // every run is shorter than three
        {"victorian%wings", "\"vic\" \"ict\" \"cto\" \"tor\" \"ori\" \"ria\" \"ian\" \"win\" \"ing\" \"ngs\""},
        {"100%", "\"100\""},
        {"a_bcd", "\"bcd\""},
        {"say \"hi\"", "\"say\" \"ay \" \"y \"\"\" \" \"\"h\" \"\"\"hi\" \"hi\"\"\""},
        {"caf\u00e9", "\"caf\" \"af\u00e9\""},
        {"\u732b\u306e\u5199", "\"\u732b\u306e\u5199\""},
        {"\u732b\u306e", std::nullopt},  // six bytes, two characters
        {"aaaaa", "\"aaa\""},            // each window once
        {std::string("ab\0cd", 5), std::nullopt},
        {std::string(49998, 'x'), "\"xxx\""},
        {std::string(49999, 'x'), std::nullopt},  // LIKE refuses the pattern
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(trigram_match(text), want) << text.substr(0, 20);

    // At most kMaxSearchTrigrams windows, the first ones.
    const auto many = trigram_match("abcdefghijklmnopqrstuvwxyz0123456789");
    ASSERT_TRUE(many);
    // The text holds no space, so spaces only separate windows and their number plus one is the
    // window count. Its 36 characters would give 34 windows without a limit.
    EXPECT_EQ(std::count(many->begin(), many->end(), ' ') + 1, ptrdiff_t(kMaxSearchTrigrams));
    EXPECT_EQ(many->substr(0, 11), "\"abc\" \"bcd\"");
}

TEST(ItemOrder, SortNamesComparedExactly) {
    EXPECT_EQ(item_order_clause("date_asc"), " ORDER BY created_at ASC, file_name ASC");
    EXPECT_EQ(item_order_clause("name_asc"), " ORDER BY file_name ASC, created_at DESC");
    EXPECT_EQ(item_order_clause("size_desc"), " ORDER BY file_size DESC, created_at DESC");
    // Names that differ only in case or by a trailing space are not recognised and fall back to
    // newest first, as the empty name does.
    for (const char* other : {"date_desc", "Date_Asc", "", "name_asc "})
        EXPECT_EQ(item_order_clause(other), " ORDER BY created_at DESC, file_name DESC") << other;
}

}  // namespace
}  // namespace tessary
