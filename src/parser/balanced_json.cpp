// Cutting a balanced JSON object out of text or raw bytes. The scan looks at
// ASCII bytes only, so it gives the same cut on raw bytes as on their lossy
// UTF-8 decoding.
#include <memory>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "parser/containers.hpp"

namespace tessary {

namespace {

// The string state of the object scan. step() gives '{' or '}' for a brace
// outside a string, 0 for every other byte.
struct BraceScan {
    bool in_string = false;
    bool escaped = false;
    char step(char c) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            return 0;
        }
        if (c == '"') in_string = true;
        return c == '{' || c == '}' ? c : 0;
    }
};

// End (one past the closing brace) of the object whose "{" is at text[start].
std::optional<size_t> balanced_object_end(std::string_view text, size_t start) {
    int64_t depth = 0;
    BraceScan scan;
    for (size_t i = start; i < text.size(); ++i) {
        const char b = scan.step(text[i]);
        if (b == '{') {
            ++depth;
        } else if (b == '}' && --depth == 0) {
            return i + 1;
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

namespace tessary {

namespace {

constexpr size_t kMaxReferenceScans = 4;
constexpr size_t kMaxReferenceMatches = 1u << 20;

}  // namespace

// A start whose object never closes means a scan to the end of the buffer.
// Such a scan is kept as a reference: for every "{" it met outside a string,
// a scan started there runs in step with it (the same string state, depth
// shifted), so its answer is the reference's bracket match. Later starts are
// answered from the references instead of scanning again, which keeps
// hostile buffers full of unclosed objects linear.
struct BalancedObjectScanner::Reference {
    size_t start = 0;
    std::vector<uint64_t> outside;                // bit per offset from start: "{" outside a string
    std::unordered_map<size_t, size_t> matches;  // such "{" -> one past its "}"
    bool usable = true;
};

BalancedObjectScanner::BalancedObjectScanner(std::string_view buffer) : buf_(buffer) {}
BalancedObjectScanner::~BalancedObjectScanner() = default;

std::optional<std::optional<size_t>> BalancedObjectScanner::from_references(size_t at) const {
    for (const auto& r : refs_) {
        if (!r->usable || at < r->start) continue;
        const size_t k = at - r->start;
        if (!(r->outside[k / 64] >> (k % 64) & 1)) continue;
        const auto it = r->matches.find(at);
        if (it == r->matches.end()) return std::optional<size_t>();
        return std::optional<size_t>(it->second);
    }
    return std::nullopt;
}

void BalancedObjectScanner::add_reference(size_t start) {
    auto r = std::make_unique<Reference>();
    r->start = start;
    r->outside.assign((buf_.size() - start) / 64 + 1, 0);
    std::vector<uint32_t> open;  // offsets from start of the "{" still open
    BraceScan scan;
    for (size_t i = start; i < buf_.size(); ++i) {
        const char b = scan.step(buf_[i]);
        if (b == '{') {
            const size_t k = i - start;
            r->outside[k / 64] |= uint64_t{1} << (k % 64);
            open.push_back(static_cast<uint32_t>(k));
        } else if (b == '}' && !open.empty()) {
            const size_t k = open.back();
            open.pop_back();
            if (k + 1 < buf_.size() - start && buf_[start + k + 1] == '"') {
                r->matches.emplace(start + k, i + 1);
                if (r->matches.size() > kMaxReferenceMatches) {
                    r->usable = false;
                    break;
                }
            }
        }
    }
    refs_.push_back(std::move(r));
}

std::optional<std::string_view> BalancedObjectScanner::next() {
    while (auto open = contains_json_open(buf_, pos_)) {
        std::optional<size_t> end;
        if (auto known = from_references(*open)) {
            end = *known;
        } else {
            end = balanced_object_end(buf_, *open);
            if (!end && refs_.size() < kMaxReferenceScans && buf_.size() - *open < (uint64_t{1} << 32))
                add_reference(*open);
        }
        if (!end) {
            pos_ = *open + 2;
            continue;
        }
        pos_ = *end;
        return buf_.substr(*open, *end - *open);
    }
    pos_ = buf_.size();
    return std::nullopt;
}

}  // namespace tessary
