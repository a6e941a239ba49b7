#pragma once
// The live folder watcher's shared state: the library and temporary folder
// lists and the running watcher, each behind its own mutex. Lock order: the
// watcher first, then one list; the two lists are never held together.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "watcher/scan_registry.hpp"

namespace tessary {

// A folder list in insertion order. Entries are path texts as the caller
// gave them, never normalised when stored.
struct FolderList {
    std::mutex mutex;
    std::vector<std::string> folders;
};

using FolderListPtr = std::shared_ptr<FolderList>;

// The running watcher: the inotify layer and the threads behind it
// (defined in watcher/folder_watcher.hpp).
class FolderWatcher;

struct WatcherState {
    FolderListPtr library_folders = std::make_shared<FolderList>();
    FolderListPtr temp_folders = std::make_shared<FolderList>();

    std::mutex fs_watcher_mutex;
    std::shared_ptr<FolderWatcher> fs_watcher;  // absent until the watcher starts

    // The scans in progress; a removed folder is written by none of them again.
    ScanRegistry scans;
};

using WatcherStatePtr = std::shared_ptr<WatcherState>;

}  // namespace tessary
