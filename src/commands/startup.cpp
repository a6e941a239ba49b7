#include "commands/startup.hpp"

#include <cstdlib>

#include "commands/settings.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {

namespace {

// Applies what start-up takes from the settings file: disable_gpu turns off
// the web view's GPU use before any web view exists.
Result<void> apply_start_settings(const std::filesystem::path& data_folder) {
    const bool disable_gpu = load_app_settings(data_folder).disable_gpu.value_or(false);
    if (disable_gpu && ::setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--disable-gpu", 1) != 0)
        return make_error("Failed to set WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    return {};
}

}  // namespace

Result<AppStatePtr> start_app_state(const std::filesystem::path& data_folder) {
    if (auto r = apply_start_settings(data_folder); !r) return std::move(r).take_error();
    auto db = open_database(data_folder);
    if (!db) return make_error("Failed to initialize database: " + db.error());
    auto state = std::make_shared<AppState>();
    state->db = std::move(db).value();
    state->cache = new_app_cache(500);
    state->watcher = std::make_shared<WatcherState>();
    return state;
}

void start_watching(const AppStatePtr& state, const AppHandlePtr& app) {
    if (state && state->watcher) start_folder_watcher(*state->watcher, app, state->db);
}

void close_app(const AppStatePtr& state, const std::function<void()>& save_window_state) {
    if (save_window_state) save_window_state();
    // Pending changes are stored and reported before the checkpoint.
    if (state && state->watcher) close_folder_watcher(*state->watcher);
    if (state && state->db) (void)state->db->checkpoint_wal();
}

}  // namespace tessary
