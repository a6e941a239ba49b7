/*
 * Decides when a file has settled enough to become a record. Each step is one attempt: the file
 * must open, normally keep its nonzero size from an earlier attempt, and give a record that
 * accept_stable_item passes; otherwise the caller pauses and steps again. Once the attempts are
 * used up, finish builds without these tests.
 */
#include "watcher/stable_wait.hpp"

#include <thread>

#include "platform/file_status.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {

// Later attempts ask for less: an image with dimensions but no metadata passes from attempt 3, one
// without dimensions from 4, and a video without dimensions from 5.
bool accept_stable_item(const MediaItem& item, unsigned attempt) {
    const bool sized = item.width.has_value() && item.height.has_value();
    switch (item.media_type) {
        case MediaType::Video:
            return sized || attempt >= 5;
        case MediaType::Image:
            return sized ? (item.has_metadata || attempt >= 3) : attempt >= 4;
        default:
            return true;
    }
}

StableFileWait::StableFileWait(std::string path, unsigned attempts, ItemBuilder build)
    : path_(std::move(path)), attempts_(attempts), build_(std::move(build)) {
    if (!build_)
        build_ = [](const std::string& p) -> std::optional<MediaItem> {
            // The scan's rule: a link (even to a regular file) is no item.
            if (!platform::is_regular_file(p)) return std::nullopt;
            // Nothing may escape a worker thread; a file that throws gives no record.
            try {
                return build_media_item(p);
            } catch (...) {
                return std::nullopt;
            }
        };
}

std::optional<MediaItem> StableFileWait::finish() { return build_(path_); }

StableFileWait::Step StableFileWait::step() {
    if (next_ >= attempts_) return Step{true, finish()};
    const unsigned a = next_++;
    if (!platform::file_signature(path_)) return {};
    // The open only tests that the writer no longer holds the file.
    if (!platform::opens_for_reading(path_)) return {};
    const auto signature = platform::file_signature(path_);
    if (!signature || signature->size == 0) return {};
    const uint64_t size = signature->size;
    // last_size_ starts at 0, so the first nonzero size counts as a change. The last attempt
    // builds regardless: with 3 attempts and sizes 100, 200, 300, the first two pause and the
    // third goes on.
    if (size != last_size_) {
        last_size_ = size;
        if (a + 1 < attempts_) return {};
    }
    std::optional<MediaItem> item = build_(path_);
    if (!item || !accept_stable_item(*item, a)) return {};
    // This signature was read before the build, so it is no newer than the content parsed; finish
    // leaves built_from_ unset.
    built_from_ = signature;
    return Step{true, std::move(item)};
}

std::optional<MediaItem> wait_for_stable_file(
    const std::string& path, unsigned attempts, std::chrono::milliseconds delay,
    const std::function<void(std::chrono::milliseconds)>& sleep) {
    StableFileWait wait(path, attempts);
    for (;;) {
        StableFileWait::Step s = wait.step();
        if (s.done) return std::move(s.item);
        if (sleep)
            sleep(delay);
        else
            std::this_thread::sleep_for(delay);
    }
}

}  // namespace tessary
