#pragma once
// Whether two path texts name the same entry and whether a path lies inside
// a folder, by the platform's path rule (exact text on Linux, folded on
// Windows). The comparison form is only compared and reported, never opened.
#include <string>
#include <string_view>

#include "platform/path_rule.hpp"

namespace tessary {

// The comparison form of a UTF-8 path text.
std::string normalize_path_text(std::string_view text,
                                platform::PathRule rule = platform::kNativePathRule);

// True when `path` is `folder` itself or lies anywhere below it. Both are
// native byte texts, made valid UTF-8 lossily before they are compared.
bool path_is_under(std::string_view path, std::string_view folder,
                   platform::PathRule rule = platform::kNativePathRule);

}  // namespace tessary
