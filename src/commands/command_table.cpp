// The table of every command. A command joins by naming its body here; a
// name whose body is nullptr is answered like an unknown name.
#include "commands/catalog_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/file_commands.hpp"
#include "commands/perf_log.hpp"
#include "commands/relaunch.hpp"
#include "commands/scan_commands.hpp"
#include "commands/settings_commands.hpp"

namespace tessary {

namespace {

constexpr CommandEntry kCommands[] = {
    // catalog (catalog_commands.hpp)
    {"get_items", &cmd_get_items, RunsOn::task},
    {"get_item_metadata", &cmd_get_item_metadata, RunsOn::task},
    {"toggle_favorite", &cmd_toggle_favorite, RunsOn::task},
    {"get_watched_folders", &cmd_get_watched_folders, RunsOn::task},
    {"get_extension_counts", &cmd_get_extension_counts, RunsOn::task},
    {"get_subfolders", &cmd_get_subfolders, RunsOn::task},
    {"clear_database", &cmd_clear_database, RunsOn::task},
    {"remove_watched_folder", &cmd_remove_watched_folder, RunsOn::task},
    // scans and temporary folders (scan_commands.hpp)
    {"scan_folder", cmd_scan_folder, RunsOn::task},
    {"rescan_all_folders", cmd_rescan_all_folders, RunsOn::task},
    {"quick_rescan", cmd_quick_rescan, RunsOn::task},
    {"rescan_unparsed_metadata", cmd_rescan_unparsed_metadata, RunsOn::task},
    {"cleanup_missing_items", cmd_cleanup_missing_items, RunsOn::task},
    {"scan_temp_folder", cmd_scan_temp_folder, RunsOn::task},
    {"unwatch_temp_folder", cmd_unwatch_temp_folder, RunsOn::task},
    // file operations (file_commands.hpp)
    {"delete_to_trash", cmd_delete_to_trash, RunsOn::task},
    {"show_in_explorer", cmd_show_in_explorer, RunsOn::task},
    {"open_file_with_default_app", cmd_open_file_with_default_app, RunsOn::task},
    {"copy_file_to_clipboard", cmd_copy_file_to_clipboard, RunsOn::task},
    {"read_text_content", cmd_read_text_content, RunsOn::task},
    // settings (settings_commands.hpp)
    {"get_app_settings", cmd_get_app_settings, RunsOn::task},
    {"save_app_settings", cmd_save_app_settings, RunsOn::task},
    // performance log and relaunch (perf_log.hpp, relaunch.hpp)
    {"write_perf_log", cmd_write_perf_log, RunsOn::task},
    {"get_perf_log_content", cmd_get_perf_log_content, RunsOn::task},
    {"relaunch_app", cmd_relaunch_app, RunsOn::caller_thread},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace tessary
