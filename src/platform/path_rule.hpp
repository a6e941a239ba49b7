#pragma once
// The one place where the operating systems differ in how path texts are
// compared. Linux file names are case-sensitive and "\" is an ordinary file
// name character, so Linux compares the exact text with trailing "/" trimmed.
// The folded rule (every "\" to "/", trailing "/" trimmed, full Unicode
// lower-case) is the Windows form.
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
// comparison form.
bool path_is_under_folder(std::string_view path, std::string_view folder,
                          PathRule rule = kNativePathRule);

}  // namespace tessary::platform
