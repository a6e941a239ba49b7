#pragma once
// The one managed state of the application: shared handles to the catalog,
// the cache and the folder watcher's state, set once at start and never
// replaced, and the store that serialises the writers of the settings file.
#include <memory>

#include "cache/app_cache.hpp"
#include "db/database.hpp"
#include "platform/real_path.hpp"
#include "settings/settings.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

// What turns the web view's GPU use off when start-up finds disable_gpu on.
inline constexpr const char* kGpuOffVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

struct AppState {
    DatabasePtr db;
    AppCachePtr cache;
    WatcherStatePtr watcher;
    // Start-up set kGpuOffVariable itself: a restart must not hand it on, so
    // that the stored setting alone decides the new program's GPU use.
    bool set_gpu_off_variable = false;
    SettingsStore settings;
    // The real paths of the watched, temporary and data folders, for the
    // access rule the file commands and the media server share.
    mutable platform::RealPathCache real_paths;
};

using AppStatePtr = std::shared_ptr<AppState>;

// Runs `use` with the state's settings store. The settings file does not
// depend on the state: without one (a bare dispatcher or hook in a test) it
// is still read and written, through a store of the call's own.
template <class Use>
auto with_settings_store(const AppStatePtr& state, Use&& use) {
    if (state) return use(state->settings);
    SettingsStore own;
    return use(own);
}

}  // namespace tessary
