#include <string>
#include <unordered_set>

#include <re2/re2.h>

#include "common/text.hpp"
#include "parser/dialects.hpp"

namespace tessary {

namespace {

// Bracket and escape characters of prompt weighting syntax. Built on first use,
// once per process (a function-local static is initialised under a guard);
// RE2 objects are safe to share between threads.
const RE2& prompt_syntax_re() {
    static const RE2 PROMPT_SYNTAX_RE(R"([\(\)\{\}\[\]\\<>])");
    return PROMPT_SYNTAX_RE;
}

// Length of the separator starting at s[i], or 0: line feed, carriage return,
// comma, semicolon, U+3001, U+3002, U+30FB.
size_t separator_at(std::string_view s, size_t i) {
    const char c = s[i];
    if (c == '\n' || c == '\r' || c == ',' || c == ';') return 1;
    if (c == '\xE3' && i + 2 < s.size()) {
        const char b1 = s[i + 1], b2 = s[i + 2];
        if (b1 == '\x80' && (b2 == '\x81' || b2 == '\x82')) return 3;
        if (b1 == '\x83' && b2 == '\xBB') return 3;
    }
    return 0;
}

// Characters counted as UTF-8 lead bytes.
size_t char_count(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void take_piece(std::string_view piece, std::vector<std::string>& out,
                std::unordered_set<std::string>& seen) {
    piece = trim_white_space(piece);
    if (piece.empty()) return;
    const size_t n = char_count(piece);
    if (n < 2 || n > 40) return;
    std::string lower = to_lower_full(piece);
    if (lower.starts_with("lora:") || lower.starts_with("speech bubble:")) return;
    if (seen.insert(lower).second) out.push_back(std::move(lower));
}

}  // namespace

std::vector<std::string> extract_tags(std::string_view prompt) {
    std::string text(prompt);
    RE2::GlobalReplace(&text, prompt_syntax_re(), " ");

    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    const std::string_view s = text;
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t sep = separator_at(s, i);
        if (sep == 0) {
            ++i;
            continue;
        }
        take_piece(s.substr(start, i - start), out, seen);
        i += sep;
        start = i;
    }
    take_piece(s.substr(start), out, seen);
    return out;
}

}  // namespace tessary
