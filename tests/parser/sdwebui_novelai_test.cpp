/*
 * Checks the two parsers that turn generator text into a GenerationMetadata: one takes the web
 * UI's plain text, the other an already parsed JSON comment. The web UI tests go from whole texts
 * to section splitting, then to single settings and the number helpers beneath them. The two
 * parsers differ on purpose-built edge cases such as empty prompts and oversized step counts, so
 * an expectation from one cannot be carried over to the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "sampling.hpp"
#include "parser/dialects.hpp"
#include "parser/sdwebui_numbers.hpp"

namespace tessary {
namespace {

using testing::Sampling;
using testing::sampling;

using Tags = std::vector<std::string>;

TEST(SdWebUi, FullText) {
    const std::string text =
        "  masterpiece, (red hat:1.2)\n"
        "  second line  \n"
        "Negative prompt: lowres, blurry\n"
        "bad hands\n"
        "Steps: 20, Sampler: Euler a, CFG scale: 7, Seed: 42, Size: 512x512, Model hash: 1a2b, Model: base\n"
        "Negative prompt: ignored\n";
    const GenerationMetadata m = parse_sdwebui_parameters(text);
    EXPECT_EQ(m.tool_type, "sdwebui");
    // Trimming applies to the joined section, not to each line: the first line loses its indent,
    // the second keeps its two spaces.
    EXPECT_EQ(m.positive_prompt, "masterpiece, (red hat:1.2)\n  second line");
    // Tags split at line breaks as well as commas, and each is trimmed. The round brackets go but
    // the weight stays, so (red hat:1.2) becomes red hat:1.2.
    EXPECT_EQ(m.tags, (Tags{"masterpiece", "red hat:1.2", "second line"}));
    // The Steps line closes the negative section, so the heading after it adds nothing.
    EXPECT_EQ(m.negative_prompt, "lowres, blurry\nbad hands");
    EXPECT_EQ(sampling(m), (Sampling{42, 20u, 7.0f, "Euler a"}));
    EXPECT_EQ(m.model_name, "base");
    EXPECT_EQ(m.raw_parameters_text, text);
    EXPECT_TRUE(m.loras.empty());
    EXPECT_FALSE(m.raw_workflow_json);
}

TEST(SdWebUi, CrLfLinesGiveTheSameRecord) {
    const std::string lf = "a cat\nNegative prompt: dog\nSteps: 5, Seed: 7";
    const std::string crlf = "a cat\r\nNegative prompt: dog\r\nSteps: 5, Seed: 7\r\n";
    GenerationMetadata a = parse_sdwebui_parameters(lf), b = parse_sdwebui_parameters(crlf);
    EXPECT_EQ(b.raw_parameters_text, crlf);
    // The raw text keeps its carriage returns, so it is levelled first and every other field must
    // then match.
    a.raw_parameters_text = b.raw_parameters_text;
    EXPECT_EQ(a, b);
}

TEST(SdWebUi, Sections) {
    // The heading counts only at the very start of a line and in this exact case; otherwise the
    // line stays in the prompt. Inside the negative section a repeated heading is stripped and its
    // text joins the section, so a, b and c end up as three lines. A section that is blank after
    // trimming gives no value rather than an empty string.
    const struct {
        std::string text;
        std::optional<std::string> positive, negative;
    } cases[] = {
        {"just a prompt\nover two lines", "just a prompt\nover two lines", std::nullopt},
        {"cat\nNegative prompt:\n  ugly\n  blurry  ", "cat", "ugly\n  blurry"},
        {"cat\nNegative prompt:Negative prompt: x", "cat", "x"},
        {"cat\nnegative prompt: x\n Negative prompt: y", "cat\nnegative prompt: x\n Negative prompt: y", std::nullopt},
        {"Negative prompt: a\nb\nNegative prompt: c", std::nullopt, "a\nb\nc"},
        {"\n\n", std::nullopt, std::nullopt},
        {"cat\r", "cat", std::nullopt},
    };
    for (const auto& c : cases) {
        const GenerationMetadata m = parse_sdwebui_parameters(c.text);
        EXPECT_EQ(m.positive_prompt, c.positive) << c.text;
        EXPECT_EQ(m.negative_prompt, c.negative) << c.text;
        EXPECT_EQ(m.tags.empty(), !c.positive) << c.text;
        EXPECT_FALSE(m.steps) << c.text;
    }
}

// Empty input still yields a record with its tool type, and the raw text is set to an empty string
// rather than left unset.
TEST(SdWebUi, EmptyText) {
    GenerationMetadata expected;
    expected.tool_type = "sdwebui";
    expected.raw_parameters_text = "";
    EXPECT_EQ(parse_sdwebui_parameters(""), expected);
}

TEST(SdWebUi, SettingsValues) {
    // The last duplicate wins even when it is unreadable, so "Steps: 20, Steps: x" leaves no
    // steps. Integers one past their range, such as 4294967296 for steps, are dropped, while an
    // oversized cfg_scale becomes infinity. A bad value clears only its own field.
    const struct {
        std::string line;
        std::optional<int64_t> seed;
        std::optional<uint32_t> steps;
        std::optional<float> cfg;
        std::optional<std::string> sampler, model;
    } cases[] = {
        {"Steps: 20, Seed: -1", -1, 20, {}, {}, {}},
        {"Steps: twenty, Seed: +5", 5, {}, {}, {}, {}},
        {"Steps: 20, Steps: x", {}, {}, {}, {}, {}},
        {"Steps: +4294967295, Seed: 9223372036854775807", INT64_MAX, 4294967295u, {}, {}, {}},
        {"Steps: 4294967296, Seed: 9223372036854775808", {}, {}, {}, {}, {}},
        {"Steps: -1, Seed: +-5, CFG scale: 1e400", {}, {}, INFINITY, {}, {}},
        {"Steps: 1, CFG scale: .5", {}, 1u, 0.5f, {}, {}},
        {"Steps: 1, CFG scale: -7.", {}, 1u, -7.0f, {}, {}},
        {"Steps: 1, CFG scale: 1e-400", {}, 1u, 0.0f, {}, {}},
        {"Steps: 1, CFG scale: -Infinity", {}, 1u, -INFINITY, {}, {}},
        {"Steps: 1, CFG scale: 0x10", {}, 1u, {}, {}, {}},
        {"Steps: 1, CFG scale: 7 .5", {}, 1u, {}, {}, {}},
        // A quoted value holding a comma yields further pairs.
        {"Steps: 3, Prompt: \"a, Model: fake\", Sampler: DPM++ 2M", {}, 3u, {}, "DPM++ 2M", "fake\""},
        // Keys are lower-cased in full and may hold Unicode letters and spaces.
        {"Steps: 20, é Seed: 5, SAMPLER:\u3000UniPC", {}, 20u, {}, "UniPC", {}},
        {"Steps: 20,\u3000Seed:\u30009", 9, 20u, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The leading "p" line makes the settings the second line, as they would be after a real
        // prompt.
        const GenerationMetadata m = parse_sdwebui_parameters("p\n" + c.line);
        EXPECT_EQ(m.seed, c.seed) << c.line;
        EXPECT_EQ(m.steps, c.steps) << c.line;
        EXPECT_EQ(m.cfg_scale, c.cfg) << c.line;
        EXPECT_EQ(m.sampler, c.sampler) << c.line;
        EXPECT_EQ(m.model_name, c.model) << c.line;
    }
    // NaN never compares equal, so this case cannot sit in the table above.
    const GenerationMetadata nan = parse_sdwebui_parameters("Steps: 1, CFG scale: NaN");
    ASSERT_TRUE(nan.cfg_scale);
    EXPECT_TRUE(std::isnan(*nan.cfg_scale));
}

TEST(SdWebUi, DecimalForms) {
    // The magnitude is one more than INT64_MAX, so reading the digits as a positive number and
    // then negating would overflow.
    EXPECT_EQ(parse_decimal_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_decimal_i64("-"), std::nullopt);
    EXPECT_EQ(parse_decimal_i64("+"), std::nullopt);
    EXPECT_EQ(parse_decimal_i64("1 2"), std::nullopt);
    EXPECT_EQ(parse_decimal_u32("+0"), 0u);
    // The minus sign itself is refused for unsigned values, even before zero, while a plus is
    // accepted.
    EXPECT_EQ(parse_decimal_u32("-0"), std::nullopt);
    EXPECT_EQ(parse_decimal_f32("3.4028235e38"), 3.4028235e38f);
    // Just above the largest float, about 3.4028235e38, the result is infinity, not a failed
    // parse.
    EXPECT_EQ(parse_decimal_f32("3.5e38"), INFINITY);
    EXPECT_EQ(parse_decimal_f32("1e-45"), 1e-45f);
    EXPECT_EQ(parse_decimal_f32("0e999999999999"), 0.0f);
    EXPECT_EQ(parse_decimal_f32("INF"), INFINITY);
    EXPECT_EQ(parse_decimal_f32("."), std::nullopt);
    EXPECT_EQ(parse_decimal_f32("1e"), std::nullopt);
    // The C library's strtof accepts this form, so swapping it in would change the result.
    EXPECT_EQ(parse_decimal_f32("nan(1)"), std::nullopt);
    EXPECT_EQ(parse_decimal_f32(""), std::nullopt);
}

// The parse result is dereferenced unchecked, so pass only valid JSON.
Json json(const char* text) { return *parse_json(text); }

TEST(NovelAi, Comment) {
    const GenerationMetadata m = parse_novelai_comment(json(
        R"({"prompt":" masterpiece, cat ","uc":"lowres","seed":-5,"steps":4294967301,"scale":5,)"
        R"("sampler":"k_euler","width":512,"noise":0.2})"));
    EXPECT_EQ(m.tool_type, "novelai");
    // Unlike the web UI parser, this one keeps the outer spaces of the prompt; only the tags are
    // trimmed.
    EXPECT_EQ(m.positive_prompt, " masterpiece, cat ");
    EXPECT_EQ(m.tags, (Tags{"masterpiece", "cat"}));
    EXPECT_EQ(m.negative_prompt, "lowres");
    // Steps keep their low 32 bits: 4294967301 is 4294967296 + 5, which gives 5. The web UI parser
    // drops such a value instead.
    EXPECT_EQ(sampling(m), (Sampling{-5, 5u, 5.0f, "k_euler"}));
    EXPECT_FALSE(m.model_name);
    EXPECT_FALSE(m.raw_parameters_text);
}

TEST(NovelAi, ValueKinds) {
    // A value of the wrong kind leaves its field unset. 5.0 and 20.0 do not count as integers, and
    // the string "7" is not converted to a number. An empty prompt is still a string, so it is
    // kept.
    const GenerationMetadata m = parse_novelai_comment(
        json(R"({"prompt":"","uc":7,"seed":5.0,"steps":20.0,"scale":"7","sampler":null})"));
    EXPECT_EQ(m.positive_prompt, "");
    EXPECT_TRUE(m.tags.empty());
    EXPECT_FALSE(m.negative_prompt);
    EXPECT_FALSE(m.seed);
    EXPECT_FALSE(m.steps);
    EXPECT_FALSE(m.cfg_scale);
    EXPECT_FALSE(m.sampler);

    // This is the largest unsigned 64-bit value; it must give no seed rather than wrap to -1.
    EXPECT_FALSE(parse_novelai_comment(json(R"({"seed":18446744073709551615,"steps":-1})")).seed);
    // 1e300 fits a double but not a float, so narrowing gives infinity.
    EXPECT_EQ(parse_novelai_comment(json(R"({"scale":1e300})")).cfg_scale, INFINITY);

    // An array or a bare string is treated like an empty object, even when it contains the word
    // prompt: only the tool type is set.
    GenerationMetadata bare;
    bare.tool_type = "novelai";
    EXPECT_EQ(parse_novelai_comment(json(R"(["prompt","x"])")), bare);
    EXPECT_EQ(parse_novelai_comment(json(R"("prompt")")), bare);
    EXPECT_EQ(parse_novelai_comment(json("{}")), bare);
}

}  // namespace
}  // namespace tessary
