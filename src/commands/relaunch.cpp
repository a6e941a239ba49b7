#include "commands/relaunch.hpp"

#include <mutex>
#include <unistd.h>

#include "commands/data_dir.hpp"

namespace tessary {

namespace {

std::mutex g_hooks_mutex;
RelaunchHooks g_hooks = default_relaunch_hooks();

constexpr const char* kSelfExe = "/proc/self/exe";

}  // namespace

RelaunchHooks default_relaunch_hooks() {
    RelaunchHooks h;
    h.executable_path = current_executable_path;
    h.spawner = std::make_shared<platform::PosixSpawner>();
    h.exit_process = [](int code) { ::_exit(code); };
    return h;
}

void install_relaunch_hooks(RelaunchHooks hooks) {
    std::lock_guard lock(g_hooks_mutex);
    g_hooks = std::move(hooks);
}

RelaunchHooks installed_relaunch_hooks() {
    std::lock_guard lock(g_hooks_mutex);
    return g_hooks;
}

void relaunch_app(const RelaunchHooks& hooks, const AppStatePtr& state,
                  const std::filesystem::path& data_folder) {
    if (hooks.main_window) {
        if (const AppWindow* window = hooks.main_window()) save_window_state(*window, data_folder);
    }
    if (state && state->db) (void)state->db->checkpoint_wal();
    // The running image itself, by /proc/self/exe, with no arguments; its
    // path names it as argv[0]. Without a path there is no new instance.
    const auto exe = hooks.executable_path ? hooks.executable_path() : std::nullopt;
    if (exe && hooks.spawner) (void)hooks.spawner->spawn_detached(kSelfExe, {exe->string()});
    if (hooks.exit_cleanup) hooks.exit_cleanup();
    if (hooks.exit_process) hooks.exit_process(0);
    else ::_exit(0);
}

Result<std::string> cmd_relaunch_app(CommandContext& ctx) {
    // The state is looked up, not required: without one there is no checkpoint.
    auto state = ctx.state();
    relaunch_app(installed_relaunch_hooks(), state ? state.value() : nullptr, data_dir());
    return std::string("null");
}

}  // namespace tessary
