/*
 * Decides whether a text is something other than a prompt by trimming and lowercasing it, then
 * running simple tests in turn: a system word anywhere in a text that opens with "#", an exact
 * option word, a file ending, an instruction opening. The first hit returns true, and a text that
 * matches nothing counts as a prompt. Blank text is rejected at once. The word tables must stay in
 * lower case because they are compared with the lowercased copy.
 */
#include "parser/prompt_filter.hpp"

#include <array>
#include <string>

#include "common/text.hpp"

namespace tessary {

namespace {

constexpr std::array<std::string_view, 10> kSystemWords = {
    "stage", "system", "prompt architect", "scenario", "vfx",
    "compiler", "assistant", "guideline", "instructions", "role:",
};

// Sorted by length so a text is compared only with the words of its own length.
constexpr std::array<std::string_view, 19> kOptionWords = {
    "auto", "ddim", "none", "true", "euler", "image", "fixed", "false", "normal", "bicubic",
    "dpm++_2m", "bilinear", "dpm++_sde", "randomize", "increment", "decrement",
    "nearest-exact", "euler_ancestral", "target dimensions",
};

constexpr std::array<std::string_view, 5> kFileEndings = {".png", ".jpg", ".mp4", ".webp", ".jpeg"};

constexpr std::array<std::string_view, 10> kInstructionStarts = {
    "you are an expert prompt engineer",
    "you are a prompt engineer",
    "you are a helpful assistant",
    "you are a helpful, creative assistant",
    "you are an ai",
    "system prompt:",
    "system:",
    "task: expand the user's prompt",
    "describe this image in vivid detail",
    "<@input>",
};

}  // namespace

bool is_not_prompt_text(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (t.empty()) return true;
    // No word below fits in three bytes.
    if (t.size() <= 3 && t.front() != '#') return false;
    const std::string s = to_lower_full(t);
    const std::string_view sv = s;

    if (t.front() == '#') {
        for (std::string_view w : kSystemWords)
            if (sv.find(w) != std::string_view::npos) return true;
    }
    for (std::string_view w : kOptionWords) {
        // Leaving early relies on the length order of the table: for "hello" the loop stops at
        // "normal".
        if (w.size() > sv.size()) break;
        if (w.size() == sv.size() && w == sv) return true;
    }
    for (std::string_view e : kFileEndings)
        if (sv.ends_with(e)) return true;
    for (std::string_view p : kInstructionStarts)
        if (sv.starts_with(p)) return true;
    return false;
}

}  // namespace tessary
