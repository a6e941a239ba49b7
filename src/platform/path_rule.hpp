#pragma once
// The one place where the operating systems differ in how path texts are
// compared. Linux file names are case-sensitive and "\" is an ordinary file
// name character, so Linux compares the exact text with trailing "/" trimmed.
// The folded rule (every "\" to "/", trailing "/" trimmed, full Unicode
// lower-case) is the Windows form.
#include <optional>
#include <string>
#include <string_view>

namespace tessary::platform {

enum class PathRule { exact, folded };

#if defined(_WIN32)
inline constexpr PathRule kNativePathRule = PathRule::folded;
#else
inline constexpr PathRule kNativePathRule = PathRule::exact;
#endif

// The comparison form of a UTF-8 path text under the rule.
std::string path_comparison_form(std::string_view text, PathRule rule = kNativePathRule);

// True when `path` is `folder` or lies below it, both compared in their
// comparison form. Under the exact rule valid UTF-8 texts are compared in
// place, without a copy.
bool path_is_under_folder(std::string_view path, std::string_view folder,
                          PathRule rule = kNativePathRule);

// The lexical normal form of an absolute path: a single "/" between
// components, no "." or ".." components (".." takes the previous component
// away, and stays at the root), no trailing "/". Links are not resolved.
// None for a path that does not start with "/".
std::optional<std::string> lexical_normal_form(std::string_view path);

// True when the path is absolute and already in its lexical normal form.
bool is_lexical_normal_form(std::string_view path);

}  // namespace tessary::platform
