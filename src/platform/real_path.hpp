#pragma once
// Where a path really leads, every link resolved: the files the page may
// touch are judged by that, never by the text it names them with.
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"
#include "platform/unique_fd.hpp"

namespace tessary::platform {

// The absolute path with every link resolved (realpath), or the system's
// error text.
Result<std::string> real_path(const std::string& path);

// A file reached through a path, held by a descriptor that opens nothing for
// reading (O_PATH: no FIFO blocks, no device wakes), with where it really is
// and what it is. Whatever the path's links do afterwards, `fd` stays on the
// file that was judged.
struct ResolvedFile {
    UniqueFd fd;
    std::string real;
    struct stat st {};
};

// Follows every link of `path`. The real path is read from the descriptor
// itself, so it is where the held file is now (one deleted meanwhile is
// missing). Fails with the system's error text ("No such file
// or directory (os error 2)" for a missing one).
Result<ResolvedFile> resolve_file(std::string_view path);

// The resolved regular file opened for reading: the same file (never what a
// link points to by now), or the system's error text. Anything but a regular
// file is refused before it is opened.
Result<UniqueFd> open_for_reading(const ResolvedFile& file);

// The entry a path names without following its last component (a link stays
// the link): its folder resolved, then its name. For a path ending in "/",
// ".", ".." or naming "/" there is no entry.
Result<std::string> real_entry_path(std::string_view path);

// Real paths of a few folders (the watched roots, the data folder), looked
// up again once older than `max_age`, so a folder reached through a link
// that is pointed elsewhere is followed within that time. Thread-safe.
class RealPathCache {
public:
    explicit RealPathCache(std::chrono::milliseconds max_age = std::chrono::seconds(1)) : max_age_(max_age) {}
    // None when the folder cannot be resolved (it is away).
    std::optional<std::string> get(const std::string& path);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::optional<std::string> real;
        Clock::time_point at;
    };
    const std::chrono::milliseconds max_age_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tessary::platform
