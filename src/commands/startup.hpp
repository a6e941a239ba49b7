#pragma once
// The windowless start-up and shut-down shared by the window program and the
// test host: the managed state, the set-up hook's folder watcher and what a
// window close does.
#include <filesystem>
#include <functional>

#include "commands/app_state.hpp"
#include "common/app_handle.hpp"
#include "common/result.hpp"

namespace tessary {

// Loads the settings (applying disable_gpu to the environment), opens the
// catalog in `data_folder`, creates the cache (500 entries) and the empty
// watcher state. On a catalog failure the error is "Failed to initialize
// database: {error}" and nothing further has started.
Result<AppStatePtr> start_app_state(const std::filesystem::path& data_folder);

// The last step of the set-up hook, once: starts the folder watcher on the
// watched folders. Nothing is reported; without a watcher the program runs
// without live updates.
void start_watching(const AppStatePtr& state, const AppHandlePtr& app);

// What closing the window does, short of ending the process: saves the
// window state (when there is a window: `save_window_state` may be empty),
// then checkpoints the catalog. The caller then exits with code 0 at once.
void close_app(const AppStatePtr& state, const std::function<void()>& save_window_state);

}  // namespace tessary
