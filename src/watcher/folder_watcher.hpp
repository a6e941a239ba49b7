#pragma once
// The live folder watcher: the watch registry over the library and temporary
// lists, and the threads that carry changes from the inotify layer to the
// catalog and the page (router -> file workers -> batch writer).
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "db/database.hpp"
#include "platform/tree_watcher.hpp"
#include "watcher/sync_message.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

// Each list entry holds one reference on its root in the inotify layer, so
// a folder in both lists, or a root nested in another, keeps the watches the
// others still need when it is removed.
Result<void> add_library_watch(WatcherState& state, const std::string& folder);
Result<void> remove_library_watch(WatcherState& state, const std::string& folder);
Result<void> add_temp_watch(WatcherState& state, const std::string& folder);
Result<void> remove_temp_watch(WatcherState& state, const std::string& folder);

// (in_library, in_temp) for a changed path. Takes one list lock at a time.
std::pair<bool, bool> check_watched_lists(const std::string& path, FolderList& library,
                                          FolderList& temp);

// Creates the watcher, reads the catalog's folders and starts the threads,
// then watches the folders that exist on a thread of its own, so the caller
// goes on at once however large they are. What changes in a folder before its
// watches are in place is passed on all the same: once a root is watched,
// its files changed since the start, and in its folders whose entries
// changed the files and folders that came or went, go to the router as if
// the watches had seen them. A watcher that cannot be created leaves the
// state without one.
void start_folder_watcher(WatcherState& state, AppHandlePtr app, DatabasePtr database,
                          const WatcherTiming& timing = {});

// Waits until the folders the running watcher found in the catalog at its
// start are watched and their changes since then passed on; false when that
// has not happened within `timeout` (or there is no watcher).
bool wait_for_start_registration(WatcherState& state, std::chrono::milliseconds timeout);

// At close: stops taking events, lets in-flight files finish and has the
// batch writer store and report what it holds, within the timing's close
// budget. The state is left without a watcher.
void close_folder_watcher(WatcherState& state);

// Builds the "media-items-batch-sync" payload.
std::string batch_sync_payload(const std::vector<MediaItem>& created,
                               const std::vector<std::string>& deleted);

class FolderWatcher {
public:
    struct Core;
    FolderWatcher(std::unique_ptr<platform::TreeWatcher> fs, std::shared_ptr<Core> core);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    platform::TreeWatcher& fs() { return *fs_; }
    // False when the system refused one of the threads.
    bool start_threads(const FolderListPtr& library, const FolderListPtr& temp,
                       AppHandlePtr app, DatabasePtr database);
    // Watches the folders on a thread of its own (start_folder_watcher).
    void start_registration(WatcherState& state, DatabasePtr database, std::vector<std::string> folders);
    bool wait_for_registration(std::chrono::milliseconds timeout);
    // The close-time flush; safe to call more than once.
    void close();

private:
    std::unique_ptr<platform::TreeWatcher> fs_;
    std::shared_ptr<Core> core_;
    std::thread registration_;
    bool closed_ = false;
};

}  // namespace tessary
