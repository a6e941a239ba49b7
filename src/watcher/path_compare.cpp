/*
 * Answers path comparisons in two ways. normalize_path_text and path_is_under hand over to the
 * platform's path functions, while folder_contains_by_components splits both texts itself and
 * compares them piece by piece.
 */
#include "watcher/path_compare.hpp"

#include <vector>

namespace tessary {

std::string normalize_path_text(std::string_view text, platform::PathRule rule) {
    return platform::path_comparison_form(text, rule);
}

bool path_is_under(std::string_view path, std::string_view folder, platform::PathRule rule) {
    return platform::path_is_under_folder(path, folder, rule);
}

}  // namespace tessary

namespace tessary {

namespace {

// The pieces are views into `p`, or the literal root, so `p` must outlive them. /a//./b gives /,
// a, b; under the folded rule C:\x gives C:, /, x.
std::vector<std::string_view> components(std::string_view p, platform::PathRule rule) {
    const bool folded = rule == platform::PathRule::folded;
    auto is_sep = [&](char c) { return c == '/' || (folded && c == '\\'); };
    std::vector<std::string_view> out;
    size_t i = 0;
    // A drive prefix, then the root separator, are components of their own.
    if (folded && p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        out.push_back(p.substr(0, 2));
        i = 2;
    }
    if (i < p.size() && is_sep(p[i])) {
        out.push_back("/");  // either separator is the same root
        while (i < p.size() && is_sep(p[i])) ++i;
    }
    while (i < p.size()) {
        size_t j = i;
        while (j < p.size() && !is_sep(p[j])) ++j;
        const std::string_view part = p.substr(i, j - i);
        if (part != "." || out.empty()) out.push_back(part);
        i = j;
        while (i < p.size() && is_sep(p[i])) ++i;
    }
    return out;
}

// Setting bit 0x20 lowers an ASCII letter: C (0x43) and c (0x63) both become 0x63.
bool same_component(std::string_view a, std::string_view b, platform::PathRule rule) {
    if (rule == platform::PathRule::folded && a.size() == 2 && b.size() == 2 && a[1] == ':' &&
        b[1] == ':')
        return (a[0] | 0x20) == (b[0] | 0x20);
    return a == b;
}

}  // namespace

bool folder_contains_by_components(std::string_view folder, std::string_view path,
                                   platform::PathRule rule) {
    const auto f = components(folder, rule);
    const auto p = components(path, rule);
    // Also keeps p[i] in range below. Whole pieces are compared, so /photos does not contain
    // /photos2/a; an empty folder text has no pieces and contains every path.
    if (f.size() > p.size()) return false;
    for (size_t i = 0; i < f.size(); ++i)
        if (!same_component(f[i], p[i], rule)) return false;
    return true;
}

}  // namespace tessary
