#pragma once
// The one managed state of the application: shared handles to the catalog,
// the cache and the folder watcher's state, set once at start and never
// replaced.
#include <memory>

#include "cache/app_cache.hpp"
#include "db/database.hpp"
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
};

using AppStatePtr = std::shared_ptr<AppState>;

}  // namespace tessary
