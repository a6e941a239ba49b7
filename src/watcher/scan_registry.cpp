/*
 * Keeps scans from writing records of folders removed while they run. begin hands each scan a
 * guard that the registry holds only weakly, and folder_removed adds the folder to each live
 * guard's list, which is read under that guard's own mutex.
 */
#include "watcher/scan_registry.hpp"

#include <algorithm>

#include "watcher/path_compare.hpp"

namespace tessary {

bool ScanGuard::removed(std::string_view folder) {
    std::lock_guard lock(mutex_);
    return std::any_of(removed_.begin(), removed_.end(),
                       [&](const std::string& r) { return path_is_under(folder, r); });
}

// The caller must hold mutex_, as write does.
void ScanGuard::drop_removed_locked(std::vector<MediaItem>& records) const {
    if (removed_.empty()) return;
    std::erase_if(records, [&](const MediaItem& item) {
        return std::any_of(removed_.begin(), removed_.end(),
                           [&](const std::string& r) { return path_is_under(item.path, r); });
    });
}

std::shared_ptr<ScanGuard> ScanRegistry::begin() {
    auto guard = std::make_shared<ScanGuard>();
    std::lock_guard lock(mutex_);
    std::erase_if(guards_, [](const std::weak_ptr<ScanGuard>& g) { return g.expired(); });
    guards_.push_back(guard);
    return guard;
}

void ScanRegistry::folder_removed(const std::string& folder) {
    std::lock_guard lock(mutex_);
    // The registry lock is taken before the guard's, so a store running inside write must not call
    // back into the registry: it could deadlock.
    for (const auto& weak : guards_) {
        if (auto guard = weak.lock()) {
            std::lock_guard guard_lock(guard->mutex_);  // waits for a write under way
            guard->removed_.push_back(folder);
        }
    }
}

}  // namespace tessary
