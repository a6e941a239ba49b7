#pragma once
// The scans in progress, so that removing a watched folder stops every scan
// from writing anything more of it. A scan writes each chunk through its
// guard; a removal marks the folder in every guard, waiting for a chunk write
// already under way, before the folder's items are taken out of the catalog.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "model/records.hpp"

namespace tessary {

class ScanGuard {
public:
    // Runs `write` with the records that lie in no folder removed since the
    // guard began (the others are dropped first); no removal is recorded
    // while it runs.
    template <class Write>
    auto write(std::vector<MediaItem>& records, Write&& store) {
        std::lock_guard lock(mutex_);
        drop_removed_locked(records);
        return store(records);
    }
    // True once `folder`, or a folder that contains it, has been removed.
    bool removed(std::string_view folder);

private:
    friend class ScanRegistry;
    void drop_removed_locked(std::vector<MediaItem>& records) const;

    std::mutex mutex_;
    std::vector<std::string> removed_;
};

class ScanRegistry {
public:
    // A guard for one scan; it leaves the registry when the last holder drops it.
    std::shared_ptr<ScanGuard> begin();
    // Records the removal in every running scan; returns once no chunk write
    // of a running scan is under way.
    void folder_removed(const std::string& folder);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<ScanGuard>> guards_;
};

}  // namespace tessary
