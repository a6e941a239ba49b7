/*
 * Checks the text that the JSON writer appends for floats, doubles and strings against exact
 * expected bytes. Small helpers let the writer append to an empty string, so a result holds one
 * value and nothing else. The number tests fix where plain notation gives way to an exponent, and
 * the string tests cover escapes and the repair of invalid UTF-8. The last test ties the separate
 * size measurement to the length really written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json_writer.hpp"

namespace tessary {
namespace {

std::string f32(float v) { std::string s; append_json_f32(s, v); return s; }
std::string f64(double v) { std::string s; append_json_f64(s, v); return s; }
std::string str(std::string_view v) { std::string s; append_json_string(s, v); return s; }

TEST(JsonFloat, LayoutAtEachWidth) {
    struct Case { float in; const char* out; };
    // Floats stay in plain notation up to 1e12 and down to 1e-6; 1e13 and 1.5e-7 take an exponent.
    // A whole value keeps ".0" so that it reads back as a float.
    const Case f32_cases[] = {
        {7.0f, "7.0"}, {7.5f, "7.5"}, {0.8f, "0.8"}, {1200.0f, "1200.0"}, {0.00042f, "0.00042"},
        {1e13f, "1e+13"}, {1e12f, "1000000000000.0"}, {1.5e-7f, "1.5e-7"}, {1e-6f, "0.000001"},
        {0.0f, "0.0"}, {-0.0f, "-0.0"}, {-2.25f, "-2.25"}, {3.4028235e38f, "3.4028235e+38"},
    };
    for (const auto& c : f32_cases) EXPECT_EQ(f32(c.in), c.out) << c.out;

    struct Case64 { double in; const char* out; };
    // Doubles switch elsewhere: 1e15 and 1.5e-5 are plain, 1e16 and 1.5e-6 are not. The first case
    // shows why floats have their own function, as 0.8f widened to double needs more digits.
    const Case64 f64_cases[] = {
        {static_cast<double>(0.8f), "0.800000011920929"}, {7.0, "7.0"}, {12.5, "12.5"},
        {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1.5e-5, "0.000015"}, {1.5e-6, "1.5e-6"},
        {123456.789, "123456.789"}, {5e-324, "5e-324"}, {-1e100, "-1e+100"},
    };
    for (const auto& c : f64_cases) EXPECT_EQ(f64(c.in), c.out) << c.out;

    // JSON has no NaN or infinity, so null takes their place.
    EXPECT_EQ(f32(std::nanf("")), "null");
    EXPECT_EQ(f32(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(f64(-std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(f64(std::nan("")), "null");
}

TEST(JsonString, Escapes) {
    EXPECT_EQ(str("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
    EXPECT_EQ(str("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
    // The explicit length keeps the leading NUL, at which a plain literal would end.
    EXPECT_EQ(str(std::string("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"");
    EXPECT_EQ(str("\x7f"), "\"\x7f\"");
    EXPECT_EQ(str("猫 ✓ 😀"), "\"猫 ✓ 😀\"");
    // Invalid UTF-8 never reaches the output; escapes still apply after it.
    EXPECT_EQ(str("a\xff\"b"), "\"a\xEF\xBF\xBD\\\"b\"");
    EXPECT_EQ(str("é\xc3"), "\"é\xEF\xBF\xBD\"");
    // Long runs are skipped a word at a time; every special byte still counts.
    const std::string a(20, 'a'), b(9, 'b'), c(10, 'c');
    // The lengths 20, 9 and 10 are not multiples of 8, so special bytes land inside a word and not
    // just at its start.
    EXPECT_EQ(str(a + "\"" + b + "\x01" + "é" + c + "\\" + "\x7f~ " + a),
              "\"" + a + "\\\"" + b + "\\u0001" + "é" + c + "\\\\" + "\x7f~ " + a + "\"");
    EXPECT_EQ(str(a + "\x1f" + a + "\xff" + a), "\"" + a + "\\u001f" + a + "\xEF\xBF\xBD" + a + "\"");
}

TEST(JsonString, MeasuredSizeIsTheWrittenSize) {
    const std::string a(20, 'a');
    // The input a, 0xFF, quote, b has 4 bytes but measures 9: two outer quotes, two letters, three
    // replacement bytes and a two-byte escape.
    for (const std::string& t : {std::string(), std::string("plain"), std::string("a\"b\\c/d"),
                                 std::string("\b\t\n\f\r"), std::string("\x00\x01\x1f\x7f", 4),
                                 std::string("猫 ✓ 😀"), std::string("a\xff\"b"), std::string("é\xc3"),
                                 a + "\x1f" + a + "\xff" + a, a + "\"" + a + "é\\" + a})
        EXPECT_EQ(json_string_size(t), str(t).size()) << t;
}

}  // namespace
}  // namespace tessary
