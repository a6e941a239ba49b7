#include "watcher/stable_wait.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "watcher/folder_walk.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {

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

namespace {

FileSignature signature_of(const struct stat& st) {
    FileSignature s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

}  // namespace

std::optional<FileSignature> file_signature(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return signature_of(st);
}

StableFileWait::StableFileWait(std::string path, unsigned attempts, ItemBuilder build)
    : path_(std::move(path)), attempts_(attempts), build_(std::move(build)) {
    if (!build_)
        build_ = [](const std::string& p) -> std::optional<MediaItem> {
            // The scan's rule: a link (even to a regular file) is no item.
            if (!is_regular_file(p)) return std::nullopt;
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
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // The open only tests that the writer no longer holds the file; never
    // block on a FIFO that took a media name.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    ::close(fd);
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size != last_size_) {
        last_size_ = size;
        if (a + 1 < attempts_) return {};
    }
    std::optional<MediaItem> item = build_(path_);
    if (!item || !accept_stable_item(*item, a)) return {};
    built_from_ = signature_of(st);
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
