#pragma once
// The main window as the back end sees it, and the saver that records its
// geometry in the settings file so the next start can restore it.
#include <cstdint>
#include <filesystem>

#include "common/result.hpp"
#include "settings/settings.hpp"

namespace tessary {

struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
};

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Answered by the window shell on the UI thread; every query may fail.
// Positions and sizes are physical pixels.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual Result<bool> is_maximized() const = 0;
    // The client area's size.
    virtual Result<PhysicalSize> inner_size() const = 0;
    // The outer top-left corner on the screen.
    virtual Result<PhysicalPosition> outer_position() const = 0;
    // Physical pixels per logical pixel (for restoring in logical units).
    virtual double scale_factor() const = 0;
};

// Both inner sides must exceed this for the geometry to be stored.
inline constexpr uint32_t kMinSavedWindowSide = 200;

// Stores is_maximized, or the position and size of a normal window, in
// settings.json. Reports nothing to the caller: a failed maximised query
// writes nothing, failed geometry queries write the file unchanged, a failed
// write is told on stderr only.
void save_window_state(const AppWindow& window, SettingsStore& store,
                       const std::filesystem::path& data_folder);

}  // namespace tessary
