#pragma once
// The one managed state of the application: shared handles to the catalog,
// the cache and the folder watcher's state, set once at start and never
// replaced.
#include <memory>

#include "cache/app_cache.hpp"
#include "db/database.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

struct AppState {
    DatabasePtr db;
    AppCachePtr cache;
    WatcherStatePtr watcher;
};

using AppStatePtr = std::shared_ptr<AppState>;

}  // namespace tessary
