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

namespace tessary {

// Whether `folder`'s components are a leading run of `path`'s (the cleanup
// test): runs of separators count as one, "." is dropped except at the start,
// ".." stays a component, names compare byte for byte. The folded rule also
// splits at "\" and compares a drive prefix such as C: without case.
bool folder_contains_by_components(std::string_view folder, std::string_view path,
                                   platform::PathRule rule = platform::kNativePathRule);

}  // namespace tessary
