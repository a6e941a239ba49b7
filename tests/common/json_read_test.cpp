// The JSON reader must give exactly what nlohmann's parser gives behind the
// NUL and depth guards: the same failures, the same values and the same
// number kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/json_read.hpp"

namespace tessary {
namespace {

// The expected side of the comparison. Both guards run before nlohmann, which has neither: a NUL
// byte at any position or nesting beyond kMaxJsonDepth is a failure, whatever the parser would
// say.
std::optional<Json> reference_parse(std::string_view text) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return std::nullopt;
    if (!json_depth_within(text, kMaxJsonDepth)) return std::nullopt;
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    // Comments stay disallowed, which is the default.
    Json v = Json::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

// Empty when both agree, else what each side gave; `accepted` tells whether nlohmann accepted it.
std::string disagreement(std::string_view text, bool* accepted = nullptr) {
    const auto ours = parse_json(text);
    const auto theirs = reference_parse(text);
    // Set before the comparison, so the caller gets it on agreement and disagreement alike.
    if (accepted) *accepted = theirs.has_value();
    // Plain == is too weak here, as nlohmann treats 1 and 1.0, or 0.0 and -0.0, as equal.
    // json_identical tells them apart.
    if (ours.has_value() != theirs.has_value() || (ours && !json_identical(*ours, *theirs)))
        return "ours " + (ours ? ours->dump() : std::string("failure")) + ", nlohmann " +
               (theirs ? theirs->dump() : std::string("failure"));
    return {};
}

// Repeats open, then inner, then close. An empty close leaves the text unterminated. With
// "[{\"a\":" one repeat adds two levels, so 63 repeats around "[]" reach 63 * 2 + 1 = 127 levels
// and 64 reach 129, on either side of the limit.
std::string nested(int levels, const char* open, const char* close, const char* inner = "") {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

TEST(JsonReader, AgreesWithNlohmannOnTrickyTexts) {
    using namespace std::string_literals;
    // No expected results are listed, as the reference decides them; a new text can be added
    // without working out its outcome. Texts with a raw NUL need the s suffix: "{}\0"s has three
    // bytes, while a plain literal would end at the NUL and test "{}" instead.
    const std::vector<std::string> cases = {
        // One value with white space of each kind; anything else around it fails.
        "", " ", "{}", "[]", " \t\r\n{ } \n", "\f{}", "\v1", "{} {}", "{}x", "1 2", "[1]]", "{\"a\":1}}",
        "\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}", "\xEF\xBB{}", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF 1",
        // NUL anywhere, also after a complete value and inside strings.
        "{}\0"s, "\0{}"s, "\"a\0b\""s, "[1,\0 2]"s, "\"\\u0000\"",
        // Nesting at the limit and one past it, arrays, objects and mixed.
        nested(127, "[", "]"), nested(128, "[", "]"), nested(127, "{\"k\":", "}", "1"),
        nested(128, "{\"k\":", "}", "1"), nested(63, "[{\"a\":", "}]", "[]"), nested(64, "[{\"a\":", "}]", "[]"),
        nested(200, "[", ""), "\"" + nested(300, "[", "") + "\"", "[\"\\\"[[[\"]",
        // Literals.
        "true", "false", "null", "tru", "nul", "True", "NULL", "truex", "[true,false,null]", "nan", "NaN",
        "Infinity", "-Infinity", "undefined",
        // Containers: empty, trailing commas, missing parts, duplicate keys.
        "[,]", "[1,]", "[,1]", "[1 2]", "{,}", "{\"a\":1,}", "{\"a\"}", "{\"a\":}", "{\"a\" 1}", "{a:1}",
        "{'a':1}", "{1:1}", "{\"k\":1,\"k\":2}", "{\"k\":[1],\"j\":0,\"k\":{\"x\":null}}", "{\"10\":1,\"2\":2}",
        "[[],{},[[]],{\"\":{}}]", "{\"\":1}", "[", "{", "]", "}", "[1", "{\"a\":1",
        // Comments and other extensions.
        "[1]//c", "/*c*/[1]", "[1,/*c*/2]", "#1",
        // Numbers: kinds and limits.
        "0", "-0", "0.0", "-0.0", "1E5", "1e5", "1e+5", "1e-5", "1.5E-3", "-1.25e2", "1e400", "-1e400",
        "1e-400", "-1e-400", "4.9e-324", "2.4e-324", "2.5e-324", "1.7976931348623157e308",
        "1.7976931348623159e308", "2.2250738585072011e-308", "0.1", "123456789012345678901234567890",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "9223372036854775807", "9223372036854775808", "-18446744073709551615",
        "1" + std::string(400, '0'), "1" + std::string(310, '0') + ".0", "0." + std::string(400, '0') + "1",
        "9007199254740993", "9007199254740993.0", "0.30000000000000004441", "00", "01", "-01", "0.", ".5",
        "1.", "1.e5", "1e", "1e+", "-", "+1", "- 1", "1.5.5", "0x10", "1_000", "[-]", "[01]", "[1e5,-0,0.0]",
        "0e0", "-0e-0", "1E-0", "10e-1",
        // Strings: escapes, surrogates, control characters.
        "\"\"", "\"abc\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\a\"", "\"\\x41\"", "\"\\'\"", "\"\\", "\"abc",
        "\"\\u0041\\u00e9\\u20AC\"", "\"\\u00\"", "\"\\u00G0\"", "\"\\uD83D\\uDE00\"", "\"\\ud83d\\ude00\"",
        "\"\\uD83D\"", "\"\\uD83Dx\"", "\"\\uD83D\\u0041\"", "\"\\uDE00\"", "\"\\uDE00\\uD83D\"",
        "\"\\uD83D\\uD83D\"", "\"\\uDBFF\\uDFFF\"", "\"\\uD800\\uDC00\"", "\"\\uD83D\\n\"", "\"\\uFFFF\"",
        "\"a\tb\"", "\"a\nb\"", "\"\x1F\"", "\"\x7F\"", "\"'\"",
        // UTF-8 inside strings: valid, overlong, surrogates, out of range, cut short.
        "\"\xC3\xA9\"", "\"\xE2\x82\xAC\"", "\"\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
        "\"\xC0\xAF\"", "\"\xC1\xBF\"", "\"\xE0\x80\xAF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"",
        "\"\xED\xA0\x80\"", "\"\xF0\x80\x80\x80\"", "\"\xF0\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"",
        "\"\x80\"", "\"\xC3\"", "\"\xE2\x82\"", "\"\xF0\x9F\x98\"", "\"\xC3\xA9", "\"\xC3\x28\"",
        "\"\xE2\x28\xA1\"", "\xC3\xA9", "[\"\xC3\xA9\"]", "{\"\xE2\x82\xAC\":1}", "{\"\xFF\":1}",
    };
    // The text is printed as an escaped JSON string. Pure ASCII output keeps control characters
    // readable, and the replace handler is needed because dump throws on invalid UTF-8 by default.
    for (const auto& text : cases) EXPECT_EQ(disagreement(text), "") << "text: " << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
}

TEST(JsonReader, ValuesAndNumberKinds) {
    // u and i sit at the ends of the 64-bit integer ranges, and big is one past UINT64_MAX. The
    // key k appears twice on purpose.
    const auto v = parse_json(R"({"u":18446744073709551615,"i":-9223372036854775808,"z":-0,"f":1E5,"big":18446744073709551616,"k":1,"k":[2]})");
    ASSERT_TRUE(v);
    EXPECT_TRUE(json_is_unsigned((*v)["u"]));
    EXPECT_EQ(json_as_u64((*v)["u"]), UINT64_MAX);
    EXPECT_TRUE(json_is_signed((*v)["i"]));
    EXPECT_EQ(json_as_i64((*v)["i"]), INT64_MIN);
    // Without a fraction or exponent -0 is an integer, and its minus sign makes it a signed one.
    // 1E5 is a float although its value is whole.
    EXPECT_TRUE(json_is_signed((*v)["z"]));
    EXPECT_TRUE(json_is_float((*v)["f"]));
    // An integer too large for 64 bits is kept as a float rather than refused or wrapped.
    EXPECT_TRUE(json_is_float((*v)["big"]));
    // The later duplicate wins and replaces the whole value, here a number by an array.
    EXPECT_EQ((*v)["k"], Json::parse("[2]"));
}

TEST(JsonReader, IdenticalTellsNumberKindsAndZeroSigns) {
    EXPECT_TRUE(json_identical(Json::parse(R"({"a":[1,-2,0.5,"x",null]})"), Json::parse(R"({"a":[1,-2,0.5,"x",null]})")));
    // These pairs compare equal with ==, so they show what the stricter comparison adds: the
    // number kind and the sign of zero count too.
    EXPECT_FALSE(json_identical(Json(uint64_t{1}), Json(int64_t{1})));
    EXPECT_FALSE(json_identical(Json(0.0), Json(-0.0)));
    EXPECT_FALSE(json_identical(Json(1.0), Json(uint64_t{1})));
    EXPECT_FALSE(json_identical(Json::parse(R"({"a":1})"), Json::parse(R"({"b":1})")));
    EXPECT_FALSE(json_identical(Json::parse("[1,2]"), Json::parse("[1]")));
}

// A workflow-like document of real shape: nodes with widgets, links, prompts
// with non-ASCII text and escapes, numbers of every kind.
std::string comfy_like(std::mt19937& rng, int nodes) {
    // Some words hold raw UTF-8 bytes, others a doubled backslash that puts a JSON escape into the
    // text, so the reader meets both forms. The 12 used to pick a word below is the size of this
    // array and must change with it.
    static const char* const kWords[] = {"masterpiece", "best quality", "caf\xC3\xA9", "\xE6\x98\x9F\xE7\xA9\xBA",
                                         "(detailed:1.2)", "line\\nbreak", "quote \\\"q\\\"", "\\u00e9t\\u00E9",
                                         "emoji \xF0\x9F\x98\x80", "\\ud83d\\ude00", "<lora:style:0.7>", "tab\\t"};
    std::string s = "{\"last_node_id\": " + std::to_string(nodes) + ", \"nodes\": [";
    for (int id = 1; id <= nodes; ++id) {
        if (id > 1) s += ",\n  ";
        std::string text;
        for (int w = 0; w < 8; ++w) text += std::string(w ? ", " : "") + kWords[rng() % 12];
        // Two random numbers are joined without a separator into one integer of up to 13 digits,
        // which can exceed 32 bits but fits in 64.
        s += "{\"id\": " + std::to_string(id) + ", \"type\": \"KSampler\", \"pos\": [" +
             std::to_string(int(rng() % 2000) - 1000) + ".5, -0], \"size\": {\"0\": 315, \"1\": 262}, " +
             "\"flags\": {}, \"order\": " + std::to_string(id) + ", \"mode\": 0, \"inputs\": [{\"name\": \"model\", " +
             "\"type\": \"MODEL\", \"link\": null}], \"outputs\": [], \"properties\": {\"Node name\": \"K\"}, " +
             "\"widgets_values\": [" + std::to_string(rng()) + std::to_string(rng() % 1000) +
             ", \"randomize\", 20, 8.0, 1e-3, 0.75, true, false, \"" + text + "\"]}";
    }
    s += "],\n \"links\": [[1, 1, 0, 2, 0, \"MODEL\"]], \"groups\": [], \"config\": {}, \"extra\": {\"ds\": "
         "{\"scale\": 1.2100000000000002, \"offset\": [-10.25, 3E2]}}, \"version\": 0.4}";
    return s;
}

TEST(JsonReader, AgreesWithNlohmannOnMutatedWorkflows) {
    // The fixed seed makes the run repeatable, so a reported round can be reached again. Adding or
    // removing a draw from the generator changes all texts after it.
    std::mt19937 rng(20261221);
    static const char* const kInserts[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", " ", "\t", "\x01", "\x7F",
                                           "\xC3", "\xA9", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\\u",
                                           "\\uD800", "\\uDC00", "\\uD83D\\uDE00", "e", "E+", "-", ".", "0", "00",
                                           "1e400", "1e-400", "18446744073709551616", "-9223372036854775809",
                                           "true", "nul", "/*", "\xEF\xBB\xBF", "\\x", "\n"};
    // Braced initializers are evaluated left to right, so the shared generator is used in a
    // defined order across the three sizes.
    const std::vector<std::string> bases = {comfy_like(rng, 2), comfy_like(rng, 5), comfy_like(rng, 10)};
    // The bases must be valid, or the mutated texts would fail for reasons unrelated to their
    // edits.
    for (const auto& base : bases) ASSERT_TRUE(parse_json(base)) << base;
    int failures_seen = 0, successes_seen = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = bases[rng() % bases.size()];
        const int edits = 1 + int(rng() % 3);
        // Truncation at position 0 can empty the text, and the modulo by its size would then
        // divide by zero, so the loop stops.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 6) {
                case 0: text[at] = char(rng() % 256); break;
                // Flips one bit, which gives a near miss of the old byte, such as '[' (0x5B)
                // turning into '{' (0x7B).
                case 1: text[at] = char(text[at] ^ (1 << (rng() % 8))); break;
                case 2: text.insert(at, kInserts[rng() % std::size(kInserts)]); break;
                // Cuts the text, leaving the first at bytes, often in the middle of a string,
                // number or UTF-8 sequence.
                case 3: text.resize(at); break;
                // Removes 1 to 16 bytes; erase stops at the end of the text when fewer remain.
                case 4: text.erase(at, 1 + rng() % 16); break;
                case 5: {
                    // Swap a number for another: the mutations above rarely keep text valid.
                    static const char* const kNumbers[] = {"0", "-0", "0.0", "1E5", "-1e-7", "1e400", "4.9e-324",
                                                           "18446744073709551615", "18446744073709551616",
                                                           "-9223372036854775808", "-9223372036854775809",
                                                           "0.1000000000000000055511151231257827", "123.456e-2"};
                    // Looks for a digit from at onwards; when none is left, the edit changes
                    // nothing. One digit is replaced and its neighbours stay, so 315 may become
                    // 0.015, which is valid, or -015, which is not.
                    const size_t digit = text.find_first_of("0123456789", at);
                    if (digit != std::string::npos) text.replace(digit, 1, kNumbers[rng() % std::size(kNumbers)]);
                    break;
                }
            }
        }
        bool accepted = false;
        // Stops at the first disagreement, as later rounds would add little to the message.
        ASSERT_EQ(disagreement(text, &accepted), "") << "round " << round;
        (accepted ? successes_seen : failures_seen)++;
    }
    // Both outcomes must be well represented for the comparison to mean something.
    EXPECT_GT(failures_seen, 300);
    // With 3000 rounds, more than a tenth must fall on each side. New mutations that break nearly
    // all texts would trip this check.
    EXPECT_GT(successes_seen, 300);
}

}  // namespace
}  // namespace tessary
