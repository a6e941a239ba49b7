#pragma once
// The router's decision for one change event: files that exist go to the
// file workers, paths that vanished go straight to the batch writer.
#include <functional>

#include "watcher/sync_message.hpp"
#include "watcher/watcher_state.hpp"

namespace tessary {

void route_change_event(const FileChangeEvent& event, FolderList& library, FolderList& temp,
                        const std::function<void(WatchTask)>& send_task,
                        const std::function<void(SyncMessage)>& send_sync);

}  // namespace tessary
