#pragma once
// The commands that act on one file named by the page: move it to the
// Trash (and out of the catalog), reveal it in the file manager, open it
// with its default application, put it on the clipboard, read it as text.
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "platform/clipboard.hpp"
#include "platform/real_path.hpp"

namespace tessary {

inline constexpr std::string_view kFileNotFoundText = "File not found";
inline constexpr std::string_view kTrashFailedPrefix = "Failed to move to trash: ";

// Moves `entry` (the real path of the entry `path` names, its last
// component not followed) to the Trash and drops the item of `path`.
Result<void> delete_to_trash(Database& db, std::string_view path, std::string_view entry);
Result<void> show_in_explorer(std::string_view path);
Result<void> open_file_with_default_app(std::string_view path);
// `clipboard` may be null (no desktop session): an error.
Result<void> copy_file_to_clipboard(platform::Clipboard* clipboard, std::string_view path);
// The text of a file the access rule resolved, read through its descriptor.
Result<std::string> read_text_content(const platform::ResolvedFile& file);

Result<std::string> cmd_delete_to_trash(CommandContext& ctx);
Result<std::string> cmd_show_in_explorer(CommandContext& ctx);
Result<std::string> cmd_open_file_with_default_app(CommandContext& ctx);
Result<std::string> cmd_copy_file_to_clipboard(CommandContext& ctx);
Result<std::string> cmd_read_text_content(CommandContext& ctx);

}  // namespace tessary
