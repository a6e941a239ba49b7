#include "watcher/path_compare.hpp"

namespace tessary {

std::string normalize_path_text(std::string_view text, platform::PathRule rule) {
    return platform::path_comparison_form(text, rule);
}

bool path_is_under(std::string_view path, std::string_view folder, platform::PathRule rule) {
    return platform::path_is_under_folder(path, folder, rule);
}

}  // namespace tessary
