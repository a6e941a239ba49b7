/*
 * Declares the bodies that the command table points to; each takes what it needs from the context
 * and returns compact JSON text, with null where there is nothing to report.
 */
#pragma once
// The catalog commands: thin bodies over the catalog operations.
#include <string>

#include "commands/dispatcher.hpp"

namespace tessary {

Result<std::string> cmd_get_items(CommandContext& ctx);
Result<std::string> cmd_get_item_metadata(CommandContext& ctx);
Result<std::string> cmd_toggle_favorite(CommandContext& ctx);
Result<std::string> cmd_get_watched_folders(CommandContext& ctx);
Result<std::string> cmd_get_extension_counts(CommandContext& ctx);
Result<std::string> cmd_get_subfolders(CommandContext& ctx);
Result<std::string> cmd_clear_database(CommandContext& ctx);
Result<std::string> cmd_remove_watched_folder(CommandContext& ctx);

}  // namespace tessary
