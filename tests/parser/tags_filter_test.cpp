/*
 * Checks the two text filters that run on prompts. extract_tags turns a prompt into an ordered
 * list of lower-case tags, and is_not_prompt_text picks out strings such as sampler names, file
 * names and system instructions that should not pass as a prompt. Most checks are table rows that
 * put a matching text beside a near miss; the tests share no data.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "parser/dialects.hpp"
#include "parser/prompt_filter.hpp"

namespace tessary {
namespace {

using Tags = std::vector<std::string>;

TEST(ExtractTags, PromptTable) {
    // Lists compare in order. In the row "{a b}\\c d" the closing brace and the backslash each
    // become a space, which leaves two spaces inside the tag: inner whitespace is not collapsed,
    // only the ends are trimmed.
    const struct {
        std::string prompt;
        Tags tags;
    } cases[] = {
        {"masterpiece, best quality, 1girl", {"masterpiece", "best quality", "1girl"}},
        {"(masterpiece:1.2), [blurry]", {"masterpiece:1.2", "blurry"}},
        {"<lora:detail:0.8>, cat", {"cat"}},
        {"LoRA:foo, Speech bubble: hello, sky", {"sky"}},
        {"Cat, cat, CAT", {"cat"}},
        {"a, ab", {"ab"}},
        {"青い空、白い雲", {"青い空", "白い雲"}},
        {"red hat,\nblue sky; green grass", {"red hat", "blue sky", "green grass"}},
        {"one\r\ntwo。three・four", {"one", "two", "three", "four"}},
        {"{a b}\\c d", {"a b  c d"}},
        {"tab\tinside ,  spaced  ", {"tab\tinside", "spaced"}},
        {"", {}},
        {",;\n\r()[]{}<>\\ 、。・", {}},
        // One CJK character is three bytes but one character; two stay.
        {"空, x", {}},
        {"空海", {"空海"}},
        // Full lower-casing after the length test: "İ" (2 bytes) lowers to 3 bytes.
        {"İSTANBUL", {"i̇stanbul"}},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_tags(c.prompt), c.tags) << c.prompt;
}

TEST(ExtractTags, LengthLimitsCountCharacters) {
    const std::string forty(40, 'x');
    EXPECT_EQ(extract_tags(forty + ", " + std::string(41, 'y')), Tags{forty});
    // Forty kana take 120 bytes, so a limit counted in bytes would reject a tag that must be kept.
    std::string kana40;
    for (int i = 0; i < 40; ++i) kana40 += "あ";
    EXPECT_EQ(extract_tags(kana40 + "い"), Tags{});
    EXPECT_EQ(extract_tags(kana40), Tags{kana40});
}

TEST(ExtractTags, ConcurrentFirstUse) {
    std::vector<std::thread> threads;
    std::vector<Tags> results(8);
    // The vector has its full size before any thread starts and each thread writes only its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = extract_tags("(a cat), <dog>, [sky]"); });
    // Joining must come before the results are read, and destroying a thread that is still
    // joinable would end the program.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, (Tags{"a cat", "dog", "sky"}));
}

TEST(PromptFilter, Table) {
    // Neighbouring rows mark the edge of a rule: "Euler" is refused as a whole text while "euler
    // a" passes, and ".png" is refused while "png" passes.
    const struct {
        const char* text;
        bool not_prompt;
    } cases[] = {
        {"", true},
        {" \t\n\u3000", true},
        {"Euler", true},
        {"  NONE  ", true},
        {"euler a", false},
        {"Target Dimensions", true},
        {"target dimension", false},
        {"dpm++_2m", true},
        {"nearest-exact", true},
        {"photo.PNG", true},
        {".png", true},
        {"png", false},
        {"clip.webp", true},
        {"movie.mp4 ", true},
        {"# SYSTEM rules for the model", true},
        {"# Stage directions", true},
        {"#role: writer", true},
        {"# a quiet lake at dawn", false},
        {"the stage is set", false},
        {"System: describe the picture", true},
        {"system", false},
        {"You are an AI that writes prompts", true},
        {"you are an artist", false},
        {"<@input> hello", true},
        {"Describe this image in vivid detail, please", true},
        {"a", false},
        {"cat", false},
        {"a cat sitting on a mat", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_not_prompt_text(c.text), c.not_prompt) << c.text;
}

}  // namespace
}  // namespace tessary
