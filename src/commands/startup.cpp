/*
 * Builds the shared application state, restores the window and starts the watcher, then winds
 * everything down on close. start_app_state comes first, since setup_app and close_app work on the
 * state it returns; both skip the watcher when that state is null. Saved geometry passes from the
 * settings file through the saturating conversions into the window, and handle_window_event has it
 * written back before the watcher closes and the process ends.
 */
#include "commands/startup.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "settings/settings.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {

namespace {

// What start-up takes from the settings: disable_gpu turns off the web view's
// GPU use before any web view exists. True when the variable was set.
Result<bool> apply_start_settings(bool disable_gpu) {
    if (!disable_gpu) return false;
    if (::setenv(kGpuOffVariable, "--disable-gpu", 1) != 0)
        return make_error(std::string("Failed to set ") + kGpuOffVariable);
    return true;
}

}  // namespace

Result<AppStatePtr> start_app_state(const std::filesystem::path& data_folder) {
    return start_app_state(data_folder, load_app_settings(data_folder).disable_gpu.value_or(false));
}

Result<AppStatePtr> start_app_state(const std::filesystem::path& data_folder, bool disable_gpu) {
    // Set before the catalog opens, so an error here leaves no database open; a later catalog
    // failure still leaves the variable set in the process.
    TESSARY_TRY(gpu_off, apply_start_settings(disable_gpu));
    auto db = open_database(data_folder);
    if (!db) return make_error("Failed to initialize database: " + db.error());
    auto state = std::make_shared<AppState>();
    state->db = std::move(db).value();
    state->cache = new_app_cache(500);
    state->watcher = std::make_shared<WatcherState>();
    state->set_gpu_off_variable = gpu_off;
    return state;
}

namespace {

template <class T>
T saturating_pixels(double value) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    const double r = std::round(value);  // halves away from zero
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined. For uint32_t, -0.5 rounds to -1 and gives 0, while 1023.5 gives 1024.
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

void restore_window(WindowControl& window, const std::filesystem::path& data_folder) {
    const AppSettings s = load_app_settings(data_folder);
    if (s.is_maximized.value_or(false)) {
        (void)window.maximize();
    } else {
        // The test uses the unrounded doubles: 200.4 passes and becomes 200 pixels, while exactly
        // 200 leaves the size untouched.
        if (s.window_width && s.window_height && *s.window_width > kMinSavedWindowSide &&
            *s.window_height > kMinSavedWindowSide)
            (void)window.set_inner_size(
                PhysicalSize{window_side_pixels(*s.window_width), window_side_pixels(*s.window_height)});
        // The position does not depend on the size test.
        if (s.window_x && s.window_y)
            (void)window.set_outer_position(
                PhysicalPosition{window_coordinate_pixels(*s.window_x), window_coordinate_pixels(*s.window_y)});
    }
    (void)window.show();
}

}  // namespace

uint32_t window_side_pixels(double value) { return saturating_pixels<uint32_t>(value); }
int32_t window_coordinate_pixels(double value) { return saturating_pixels<int32_t>(value); }

void setup_app(WindowControl* main_window, const std::filesystem::path& data_folder,
               const AppStatePtr& state, const AppHandlePtr& app) {
    if (main_window) restore_window(*main_window, data_folder);
    if (state && state->watcher) start_folder_watcher(*state->watcher, app, state->db);
}

void close_app(const AppStatePtr& state, const std::function<void()>& save_window_state) {
    // Runs first, so the geometry is written even if a later step fails.
    if (save_window_state) save_window_state();
    // Pending changes are stored and reported before the checkpoint.
    if (state && state->watcher) close_folder_watcher(*state->watcher);
    if (state && state->db) (void)state->db->checkpoint_wal();
}

void handle_window_event(WindowEvent event, const AppWindow* window, const std::filesystem::path& data_folder,
                         const AppStatePtr& state, const std::function<void(int)>& exit_process) {
    if (event == WindowEvent::other) return;
    std::function<void()> save;
    if (window)
        save = [&] {
            // Capturing by reference holds because close_app calls this before the handler
            // returns.
            with_settings_store(state, [&](SettingsStore& store) { save_window_state(*window, store, data_folder); });
        };
    close_app(state, save);
    exit_process(0);
}

}  // namespace tessary
