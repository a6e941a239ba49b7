#pragma once
// What command bodies need of the program that hosts them, beyond events:
// the data folder, the clipboard and what the relaunch does to the window and
// the process. A host offers its own through AppHandle::shell(); the defaults
// are those of a process without a window.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/window_state.hpp"
#include "common/app_handle.hpp"
#include "platform/clipboard.hpp"
#include "platform/spawn.hpp"

namespace tessary {

// What the relaunch needs of the window shell and the process.
struct RelaunchHooks {
    // The window labelled "main", or null.
    std::function<const AppWindow*()> main_window;
    // The shell's exit clean-up (releases its resources, hides the windows).
    std::function<void()> exit_cleanup;
    // The running executable's path; nullopt when it cannot be obtained.
    std::function<std::optional<std::filesystem::path>()> executable_path;
    // Passed on to the new instance after its path, in order: the options
    // this instance was started with that must hold for the next one too
    // (--data-dir).
    std::vector<std::string> arguments;
    std::shared_ptr<platform::ProcessSpawner> spawner;
    // Ends the process; _exit, because worker threads still run.
    std::function<void(int)> exit_process;
};

// The hooks of a process without a window: no window, no clean-up, real
// spawn and _exit.
RelaunchHooks default_relaunch_hooks();

// Called from any thread.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    // The data folder, created when missing. By default the data-folder rule,
    // worked out afresh on each call.
    virtual std::filesystem::path data_folder() const;
    // The clipboard (it must be used on the UI thread), or null: none.
    virtual std::shared_ptr<platform::Clipboard> clipboard() const { return nullptr; }
    virtual RelaunchHooks relaunch_hooks() const { return default_relaunch_hooks(); }
};

// The handle's services, or the defaults when there is no handle or it
// offers none.
const ShellServices& shell_services(const AppHandle* app);
inline const ShellServices& shell_services(const AppHandlePtr& app) { return shell_services(app.get()); }

}  // namespace tessary
