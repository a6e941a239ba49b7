#pragma once
// Folder arguments of the commands. A folder is one text wherever it is
// stored, listed or compared: an absolute path in its lexical normal form
// (single "/" between components, no "." or ".." components, no trailing
// "/"; links are not resolved), so lib/, //lib, /./lib and /lib/sub/.. are
// all /lib. A relative path (which would be taken against the working folder
// of the moment) and a text holding a NUL byte are refused.
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "common/result.hpp"

namespace tessary {

inline constexpr std::string_view kFolderNotAbsoluteText = "Folder path must be absolute: ";
inline constexpr std::string_view kFolderNulText = "Folder path must not contain a NUL byte";

// The stored form of a folder text, or the refusal.
Result<std::string> folder_path_form(std::string_view text);

// The text argument under `key` as a folder.
Result<std::string> folder_argument(const CommandContext& ctx, std::string_view key);
// The same for an optional argument; absent and null stay absent. With
// `empty_is_absent`, the empty text counts as absent too (a filter that
// takes every folder).
Result<std::optional<std::string>> optional_folder_argument(const CommandContext& ctx, std::string_view key,
                                                            bool empty_is_absent = false);

}  // namespace tessary
