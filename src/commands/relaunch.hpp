#pragma once
// Restarting the program (after the GPU setting changed): save the window
// state, checkpoint the catalog, start the executable again, end this
// process with code 0.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "commands/window_state.hpp"
#include "platform/spawn.hpp"

namespace tessary {

// What the relaunch needs of the window shell and the process. The shell
// installs its own; without it there is no window and no clean-up.
struct RelaunchHooks {
    // The window labelled "main", or null.
    std::function<const AppWindow*()> main_window;
    // The shell's exit clean-up (releases its resources, hides the windows).
    std::function<void()> exit_cleanup;
    // The running executable's path; nullopt when it cannot be obtained.
    std::function<std::optional<std::filesystem::path>()> executable_path;
    std::shared_ptr<platform::ProcessSpawner> spawner;
    // Ends the process; _exit, because worker threads still run.
    std::function<void(int)> exit_process;
};

// The hooks of a process without a window: real spawn and _exit.
RelaunchHooks default_relaunch_hooks();

// Installed by the window shell before its event loop starts.
void install_relaunch_hooks(RelaunchHooks hooks);
RelaunchHooks installed_relaunch_hooks();

// Never returns in a real process (exit_process ends it). Every failure on
// the way is ignored.
void relaunch_app(const RelaunchHooks& hooks, const AppStatePtr& state,
                  const std::filesystem::path& data_folder);

Result<std::string> cmd_relaunch_app(CommandContext& ctx);

}  // namespace tessary
