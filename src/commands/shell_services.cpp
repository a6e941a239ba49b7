/*
 * Gives command bodies their host services, falling back to one static default object when the
 * handle is null or offers none.
 */
#include "commands/shell_services.hpp"

#include <unistd.h>

#include "commands/data_dir.hpp"

namespace tessary {

// main_window and exit_cleanup stay empty, so callers must test them before calling.
RelaunchHooks default_relaunch_hooks() {
    RelaunchHooks h;
    h.executable_path = current_executable_path;
    h.spawner = std::make_shared<platform::PosixSpawner>();
    h.exit_process = [](int code) { ::_exit(code); };
    return h;
}

std::filesystem::path ShellServices::data_folder() const { return data_dir(); }

const ShellServices& shell_services(const AppHandle* app) {
    // Holds no data: the same defaults for every caller.
    static const ShellServices defaults;
    const ShellServices* own = app ? app->shell() : nullptr;
    return own ? *own : defaults;
}

}  // namespace tessary
