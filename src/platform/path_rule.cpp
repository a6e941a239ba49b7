/*
 * Compares and normalises path texts purely as strings, without asking the file system. The
 * containment test brings both paths to one form, trimming in place where the exact rule allows it
 * and building copies otherwise, then looks for a prefix that ends at a component boundary. The
 * two lexical functions stand apart from that: one rebuilds an absolute path from its components,
 * the other checks in place whether rebuilding would change anything.
 */
#include "platform/path_rule.hpp"

#include <vector>

#include "common/text.hpp"

namespace tessary::platform {

namespace {

std::string_view trim_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

// The character after the prefix must be a slash, so "/a/b/c" is under "/a/b" but "/a/bc" is not.
// An empty `f`, which is what "/" trims to, covers every path that starts with a slash.
bool under_in_form(std::string_view p, std::string_view f) {
    if (p == f) return true;
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace

std::string path_comparison_form(std::string_view text, PathRule rule) {
    std::string s(text);
    if (rule == PathRule::folded)
        for (char& c : s)
            if (c == '\\') c = '/';
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (rule == PathRule::folded) s = to_lower_full(s);
    return s;
}

bool path_is_under_folder(std::string_view path, std::string_view folder, PathRule rule) {
    if (rule == PathRule::exact && is_valid_utf8(path) && is_valid_utf8(folder))
        return under_in_form(trim_trailing_slashes(path), trim_trailing_slashes(folder));
    const std::string p = path_comparison_form(to_valid_utf8(path), rule);
    const std::string f = path_comparison_form(to_valid_utf8(folder), rule);
    return under_in_form(p, f);
}

std::optional<std::string> lexical_normal_form(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        const std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            // In "/a/../../b" the second ".." finds no part left and is dropped, which gives "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j;
    }
    if (parts.empty()) return std::string("/");
    std::string out;
    out.reserve(path.size());
    for (auto part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out;
}

bool is_lexical_normal_form(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    // Every component between single separators must be a name.
    size_t i = 1;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        // An empty part is a doubled slash: in "/a//b" the second round starts at index 3 and
        // finds a slash right there.
        if (part.empty() || part == "." || part == "..") return false;
        i = j + 1;
    }
    return true;
}

}  // namespace tessary::platform
