#pragma once
// The scan commands: full scans, the quick rescan by modification
// time, the metadata rescan, the cleanup of missing items and the temporary
// preview folders.
#include <string>

#include "commands/dispatcher.hpp"

namespace tessary {

Result<std::string> cmd_scan_folder(CommandContext& ctx);
Result<std::string> cmd_rescan_all_folders(CommandContext& ctx);
Result<std::string> cmd_quick_rescan(CommandContext& ctx);
Result<std::string> cmd_rescan_unparsed_metadata(CommandContext& ctx);
Result<std::string> cmd_cleanup_missing_items(CommandContext& ctx);
Result<std::string> cmd_scan_temp_folder(CommandContext& ctx);
Result<std::string> cmd_unwatch_temp_folder(CommandContext& ctx);

}  // namespace tessary
