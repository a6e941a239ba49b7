#include <gtest/gtest.h>

#include "common/json_read.hpp"
#include "common/text.hpp"
#include "platform/path_rule.hpp"

namespace tessary {
namespace {

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        // A truncated 3-byte sequence is one maximal subpart.
        {"\xE2\x82", "\xEF\xBF\xBD"},
        // Surrogates encoded in UTF-8 are invalid byte by byte after the lead.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

// Long ASCII runs are skipped a word at a time; what follows a run, or sits
// across a word boundary, is still checked byte by byte.
TEST(Utf8, ChecksAroundLongAsciiRuns) {
    const std::string run(13, 'a');
    struct Case { std::string in, out; };
    const Case cases[] = {
        {run + "caf\xC3\xA9" + run, run + "caf\xC3\xA9" + run},
        {"1234567\xC3\xA9" "12345678", "1234567\xC3\xA9" "12345678"},
        {run + "\xFF" + run, run + "\xEF\xBF\xBD" + run},
        {run + run + "\xE2\x82", run + run + "\xEF\xBF\xBD"},
        {"12345678\xC3", "12345678\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Text, LowerAndTrim) {
    EXPECT_EQ(to_lower_full("ABC.PNG"), "abc.png");
    EXPECT_EQ(to_lower_full("\xC3\x84RGER"), "\xC3\xA4rger");
    // Final sigma at the end of a word.
    EXPECT_EQ(to_lower_full("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
    EXPECT_EQ(trim_white_space("\xE3\x80\x80 cat\t\n"), "cat");
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(JsonRead, Guards) {
    EXPECT_TRUE(parse_json(" {\"a\":1} "));
    EXPECT_FALSE(parse_json(std::string("{\"a\":1}\0x", 9)));
    EXPECT_FALSE(parse_json("1e400"));
    EXPECT_FALSE(parse_json("{} {}"));
    EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']')));
    EXPECT_FALSE(parse_json(std::string(128, '[') + std::string(128, ']')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parse_json("\"" + std::string(500, '[') + "\""));
    auto dup = parse_json("{\"k\":1,\"k\":2}");
    ASSERT_TRUE(dup);
    EXPECT_EQ((*dup)["k"], 2);
}

TEST(PathRule, ExactAndFolded) {
    using platform::PathRule;
    EXPECT_EQ(platform::path_comparison_form("/a/B//", PathRule::exact), "/a/B");
    EXPECT_EQ(platform::path_comparison_form("C:\\Photos\\", PathRule::folded), "c:/photos");
    EXPECT_TRUE(platform::path_is_under_folder("/x/y/a.png", "/x/y/", PathRule::exact));
    EXPECT_FALSE(platform::path_is_under_folder("/x/yz/a.png", "/x/y", PathRule::exact));
    EXPECT_FALSE(platform::path_is_under_folder("/X/y/a.png", "/x/y", PathRule::exact));
    EXPECT_TRUE(platform::path_is_under_folder("d:\\\xC3\xA4rger\\x.png", "D:\\\xC3\x84rger", PathRule::folded));
    EXPECT_FALSE(platform::path_is_under_folder("a\\b", "a", PathRule::exact));
}

}  // namespace
}  // namespace tessary
