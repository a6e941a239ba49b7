#include "platform/path_rule.hpp"

#include "common/text.hpp"

namespace tessary::platform {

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
    const std::string p = path_comparison_form(to_valid_utf8(path), rule);
    const std::string f = path_comparison_form(to_valid_utf8(folder), rule);
    if (p == f) return true;
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace tessary::platform
