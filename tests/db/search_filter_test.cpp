/*
 * Checks how a parsed JSON value becomes a search filter and pins the exact wording of each
 * refusal. Inputs go through Json::parse first, so the cases hold well-formed JSON and the errors
 * come from the reader's own type, range and presence checks. The first test covers the helpers
 * that describe a value inside those messages. The other two cover the two accepted shapes, an
 * object with named keys and an array with one value per position.
 */
#include <gtest/gtest.h>

#include "common/json_errors.hpp"
#include "db/search_filter.hpp"

namespace tessary {
namespace {

// Folds both outcomes into one string so a table can list successes beside failures. A successful
// read gives "ok", which would be ambiguous if an error text were ever just "ok".
std::string read_error(const std::string& json) {
    auto r = read_search_filter(Json::parse(json));
    return r.ok() ? "ok" : r.error();
}

TEST(JsonErrors, DescribesFoundValues) {
    struct Case { const char* json; const char* text; };
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"3", "integer `3`"},
        {"-3", "integer `-3`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"10.5", "floating point `10.5`"},
        {"1e2", "floating point `100.0`"},
        {"1e-7", "floating point `0.0000001`"},
        {R"("x")", R"(string "x")"},
        {R"("a\"b\\c\n\t\u0001\u007f é")", R"(string "a\"b\\c\n\t\u{1}\u{7f} é")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_json_value(Json::parse(c.json)), c.text) << c.json;
    EXPECT_EQ(invalid_type_text(Json::parse("3"), "a string"), "invalid type: integer `3`, expected a string");
    // A single allowed name is listed without the "one of" that the five media types get in the
    // cases further down.
    EXPECT_EQ(unknown_variant_text("x", {"a"}), "unknown variant `x`, expected `a`");
}

TEST(SearchFilterReader, ObjectForm) {
    // Sets both media_type and media_types to show that they are read independently, and adds a
    // key the reader does not know, whose array value must not disturb the read.
    auto r = read_search_filter(Json::parse(R"({
        "query":"cat","folder_path":null,"media_type":"video","media_types":["image","audio"],
        "extensions":[".PNG"],"only_favorites":true,"only_with_metadata":false,
        "sort_by":"date_desc","limit":500,"offset":0,"unknown":[1,2]})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->query, "cat");
    EXPECT_FALSE(r->folder_path);
    EXPECT_EQ(r->media_type, MediaType::Video);
    EXPECT_EQ(r->media_types, (std::vector<MediaType>{MediaType::Image, MediaType::Audio}));
    // The extension comes back with its dot and capitals, so the reader does no normalising.
    EXPECT_EQ(r->extensions, std::vector<std::string>{".PNG"});
    EXPECT_TRUE(r->only_favorites);
    EXPECT_FALSE(r->only_without_metadata);  // absent means false
    EXPECT_EQ(r->sort_by, "date_desc");
    EXPECT_EQ(r->limit, 500u);

    // Enough keys for a successful read, as the last case proves, with the braces left off so that
    // a case can append one more key. Appending only_favorites again makes a repeated key, and the
    // expected error shows that the later value is the one checked.
    const std::string base = R"("only_favorites":false,"only_with_metadata":false,"sort_by":"x","limit":1,"offset":2)";
    struct Case { std::string json; const char* error; };
    // An absent only_without_metadata is accepted but an explicit null is not. For limit, -1 is an
    // integer out of range and so an invalid value, while 10.5 is a number of the wrong kind and
    // so an invalid type.
    const Case cases[] = {
        {"{}", "missing field `only_favorites`"},
        {R"({"only_favorites":false,"limit":1,"offset":0})", "missing field `only_with_metadata`"},
        {R"({"only_favorites":false,"only_with_metadata":false,"limit":1,"offset":0})", "missing field `sort_by`"},
        {R"({"only_favorites":false,"only_with_metadata":false,"sort_by":"x","offset":0})", "missing field `limit`"},
        {"{" + base + R"(,"only_without_metadata":null})", "invalid type: null, expected a boolean"},
        {"{" + base + R"(,"only_favorites":"x"})", "invalid type: string \"x\", expected a boolean"},
        {R"({"only_favorites":false,"only_with_metadata":false,"sort_by":"x","limit":-1,"offset":0})",
         "invalid value: integer `-1`, expected usize"},
        {R"({"only_favorites":false,"only_with_metadata":false,"sort_by":"x","limit":10.5,"offset":0})",
         "invalid type: floating point `10.5`, expected usize"},
        {R"({"only_favorites":false,"only_with_metadata":false,"sort_by":null,"limit":1,"offset":0})",
         "invalid type: null, expected a string"},
        {"{" + base + R"(,"query":3})", "invalid type: integer `3`, expected a string"},
        {"{" + base + R"(,"media_type":"Image"})",
         "unknown variant `Image`, expected one of `image`, `video`, `audio`, `text`, `other`"},
        {"{" + base + R"(,"media_types":"image"})", "invalid type: string \"image\", expected a sequence"},
        {"{" + base + R"(,"media_types":["image",{}]})", "invalid value: map, expected map with a single key"},
        {"{" + base + R"(,"extensions":[1]})", "invalid type: integer `1`, expected a string"},
        // A bad value is met before any missing field is noticed.
        {R"({"limit":"x"})", "invalid type: string \"x\", expected usize"},
        // Keys are exact: a camelCase key is unknown and ignored.
        {R"({"onlyFavorites":false,"only_with_metadata":false,"sort_by":"x","limit":1,"offset":0})",
         "missing field `only_favorites`"},
        {"{" + base + "}", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

TEST(SearchFilterReader, ArrayFormAndOtherValues) {
    // Positions count from zero: the lone true at 6 lands in only_with_metadata, "name_asc" at 8
    // in sort_by and 20 at 10 in offset.
    const std::string eleven = R"([null,null,null,null,null,false,true,false,"name_asc",10,20])";
    auto r = read_search_filter(Json::parse(eleven));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->only_with_metadata);
    EXPECT_EQ(r->sort_by, "name_asc");
    EXPECT_EQ(r->offset, 20u);

    struct Case { const char* json; const char* error; };
    // Seven values and eight values both report length 8, so the number in the message is not
    // always the element count. With twelve values, a wrong type at position 5 is reported ahead
    // of the surplus, because the elements are checked before the excess is noticed.
    const Case cases[] = {
        {"[]", "invalid length 0, expected struct SearchFilter with 11 elements"},
        {R"([null,null,null,null,null,false,false])", "invalid length 8, expected struct SearchFilter with 11 elements"},
        {R"([null,null,null,null,null,false,false,false])", "invalid length 8, expected struct SearchFilter with 11 elements"},
        {R"([null,null,null,null,null,false,false,false,"x",1])", "invalid length 10, expected struct SearchFilter with 11 elements"},
        {R"([null,null,null,null,null,false,false,false,"x",1,2,3])", "invalid length 12, expected fewer elements in array"},
        {R"([null,null,null,null,null,1,false,false,"x",1,2,3])", "invalid type: integer `1`, expected a boolean"},
        {R"([null,null,null,null,null,false,false,false,"x",1,2])", "ok"},
        {"null", "invalid type: null, expected struct SearchFilter"},
        {R"("x")", "invalid type: string \"x\", expected struct SearchFilter"},
        {"7", "invalid type: integer `7`, expected struct SearchFilter"},
        {"true", "invalid type: boolean `true`, expected struct SearchFilter"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.error) << c.json;
}

}  // namespace
}  // namespace tessary
