#pragma once
// Holding a changed file back until it has stopped changing: the attempts of
// one file as a step machine, so the workers can wait on many files at once
// without sleeping a thread per file.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "model/records.hpp"
#include "platform/file_status.hpp"

namespace tessary {

using ItemBuilder = std::function<std::optional<MediaItem>(const std::string&)>;

// Whether a built record is complete enough in attempt `attempt` (from 0).
bool accept_stable_item(const MediaItem& item, unsigned attempt);

class StableFileWait {
public:
    // `build` defaults to build_media_item.
    StableFileWait(std::string path, unsigned attempts, ItemBuilder build = {});

    struct Step {
        bool done = false;  // false: pause, then step again
        std::optional<MediaItem> item;
    };

    // Runs the next attempt, or the final build once every attempt has paused.
    Step step();
    // Builds from the file's current state at once (the final build).
    std::optional<MediaItem> finish();
    const std::string& path() const { return path_; }
    // The file's state in the attempt that built an accepted record.
    const std::optional<platform::FileSignature>& built_from() const { return built_from_; }

private:
    std::string path_;
    unsigned attempts_;
    unsigned next_ = 0;
    uint64_t last_size_ = 0;
    ItemBuilder build_;
    std::optional<platform::FileSignature> built_from_;
};

// Runs every step of a wait, calling `sleep` for each pause.
std::optional<MediaItem> wait_for_stable_file(
    const std::string& path, unsigned attempts, std::chrono::milliseconds delay,
    const std::function<void(std::chrono::milliseconds)>& sleep = {});

}  // namespace tessary
