#include "commands/window_state.hpp"

#include <cstdio>

#include "settings/settings.hpp"

namespace tessary {

void save_window_state(const AppWindow& window, SettingsStore& store,
                       const std::filesystem::path& data_folder) {
    const auto maximized = window.is_maximized();
    if (!maximized) return;
    auto saved = store.update(data_folder, [&](AppSettings& s) {
        if (maximized.value()) {
            // Position and size keep the values of the last normal state.
            s.is_maximized = true;
            return;
        }
        const auto position = window.outer_position();
        const auto size = window.inner_size();
        if (!position || !size) return;
        if (size->width <= kMinSavedWindowSide || size->height <= kMinSavedWindowSide) return;
        s.window_x = static_cast<double>(position->x);
        s.window_y = static_cast<double>(position->y);
        s.window_width = static_cast<double>(size->width);
        s.window_height = static_cast<double>(size->height);
        s.is_maximized = false;
    });
    // The window closes regardless; its geometry is then lost, so it is told.
    if (!saved) std::fprintf(stderr, "tessary: the window state could not be saved: %s\n", saved.error().c_str());
}

}  // namespace tessary
