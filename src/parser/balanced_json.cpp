// Cutting a balanced JSON object out of text or raw bytes. The scan looks at
// ASCII bytes only, so it gives the same cut on raw bytes as on their lossy
// UTF-8 decoding.
#include <re2/re2.h>

#include "parser/containers.hpp"

namespace tessary {

namespace {

// End (one past the closing brace) of the object whose "{" is at text[start].
std::optional<size_t> balanced_object_end(std::string_view text, size_t start) {
    int64_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> extract_balanced_json(std::string_view text) {
    if (text.empty() || text.front() != '{') return std::nullopt;
    const auto end = balanced_object_end(text, 0);
    if (!end) return std::nullopt;
    return text.substr(0, *end);
}

std::optional<size_t> contains_json_open(std::string_view text, size_t from) {
    const size_t at = text.find("{\"", from);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::optional<std::string> extract_json_after_match(std::string_view text, const re2::RE2& pattern) {
    if (!pattern.ok()) return std::nullopt;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece whole;
    if (!pattern.Match(input, 0, input.size(), re2::RE2::UNANCHORED, &whole, 1)) return std::nullopt;
    const std::string_view m(whole.data(), whole.size());
    const size_t brace = m.find('{');
    if (brace == std::string_view::npos) return std::nullopt;
    const size_t start = static_cast<size_t>(whole.data() - text.data()) + brace;
    const auto end = balanced_object_end(text, start);
    if (!end) return std::nullopt;
    return std::string(text.substr(start, *end - start));
}

std::optional<std::string> extract_json_after_match(std::string_view text, std::string_view pattern) {
    const re2::RE2 re(re2::StringPiece(pattern.data(), pattern.size()), re2::RE2::Quiet);
    return extract_json_after_match(text, re);
}

}  // namespace tessary
