#pragma once
// Restarting the program (after the GPU setting changed): save the window
// state, checkpoint the catalog, start the executable again, end this
// process with code 0.
#include <filesystem>

#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "commands/shell_services.hpp"

namespace tessary {

// Never returns in a real process (exit_process ends it). Every failure on
// the way is ignored.
void relaunch_app(const RelaunchHooks& hooks, const AppStatePtr& state,
                  const std::filesystem::path& data_folder);

// Takes the hooks and the data folder from the application handle.
Result<std::string> cmd_relaunch_app(CommandContext& ctx);

}  // namespace tessary
