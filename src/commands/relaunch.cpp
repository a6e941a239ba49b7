#include "commands/relaunch.hpp"

#include <unistd.h>

#include <cstdlib>

namespace tessary {

namespace {

constexpr const char* kSelfExe = "/proc/self/exe";

}  // namespace

void relaunch_app(const RelaunchHooks& hooks, const AppStatePtr& state,
                  const std::filesystem::path& data_folder) {
    if (hooks.main_window) {
        if (const AppWindow* window = hooks.main_window())
            with_settings_store(state, [&](SettingsStore& store) { save_window_state(*window, store, data_folder); });
    }
    if (state && state->db) (void)state->db->checkpoint_wal();
    // The running image itself, by /proc/self/exe; its path names it as
    // argv[0], followed by the host's own options. Without a path there is
    // no new instance.
    const auto exe = hooks.executable_path ? hooks.executable_path() : std::nullopt;
    // The process ends right after: dropping the variable from its own
    // environment is what keeps it from the new one.
    if (state && state->set_gpu_off_variable) ::unsetenv(kGpuOffVariable);
    if (exe && hooks.spawner) {
        std::vector<std::string> argv = {exe->string()};
        argv.insert(argv.end(), hooks.arguments.begin(), hooks.arguments.end());
        (void)hooks.spawner->spawn_detached(kSelfExe, argv);
    }
    if (hooks.exit_cleanup) hooks.exit_cleanup();
    if (hooks.exit_process) hooks.exit_process(0);
    else ::_exit(0);
}

Result<std::string> cmd_relaunch_app(CommandContext& ctx) {
    // The state is looked up, not required: without one there is no checkpoint.
    auto state = ctx.state();
    const ShellServices& shell = shell_services(ctx.app());
    relaunch_app(shell.relaunch_hooks(), state ? state.value() : nullptr, shell.data_folder());
    return std::string("null");
}

}  // namespace tessary
