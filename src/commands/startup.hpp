#pragma once
// The windowless start-up and shut-down shared by the window program and the
// test host: the managed state, the set-up hook's folder watcher and what a
// window close does.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "commands/app_state.hpp"
#include "commands/window_state.hpp"
#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace tessary {

// Applies the settings' disable_gpu to the environment, opens the catalog in
// `data_folder`, creates the cache (500 entries) and the empty watcher state.
// On a catalog failure the error is "Failed to initialize database: {error}"
// and nothing further has started.
Result<AppStatePtr> start_app_state(const std::filesystem::path& data_folder, bool disable_gpu);
// The same with disable_gpu read from the settings file in `data_folder`.
Result<AppStatePtr> start_app_state(const std::filesystem::path& data_folder);

// What the set-up hook does to the main window, on the UI thread. Every
// failure is ignored by the hook.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
    virtual Result<void> show() = 0;
};

// Saved geometry to whole physical pixels: halves away from zero, clamped
// to the target type, a value that is not a number gives 0.
uint32_t window_side_pixels(double value);
int32_t window_coordinate_pixels(double value);

// The set-up hook, once, when the event loop is ready. With a main window
// (null without one) it restores the saved geometry from the settings file
// and shows the window; then, window or not, it starts the folder watcher
// on the watched folders. Nothing is reported: without a watcher the
// program runs without live updates.
void setup_app(WindowControl* main_window, const std::filesystem::path& data_folder,
               const AppStatePtr& state, const AppHandlePtr& app);

// What closing the window does, short of ending the process: saves the
// window state (when there is a window: `save_window_state` may be empty),
// then checkpoints the catalog. The caller then exits with code 0 at once.
void close_app(const AppStatePtr& state, const std::function<void()>& save_window_state);

enum class WindowEvent { close_requested, destroyed, other };

// The window-event handler, on the UI thread: a close request or the
// destruction of a window saves that window's state (when given), stores
// what the watcher holds, checkpoints the catalog and ends the process
// with code 0 through `exit_process` (never refusing the close). Other
// events are ignored.
void handle_window_event(WindowEvent event, const AppWindow* window, const std::filesystem::path& data_folder,
                         const AppStatePtr& state, const std::function<void(int)>& exit_process);

}  // namespace tessary
