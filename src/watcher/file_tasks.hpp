#pragma once
// The task channel between the router and the file workers. A file waiting
// for its writer to finish is parked with a due time instead of holding a
// worker asleep, so a few workers can wait on thousands of files at once; a
// second change of a file that is already waiting joins its wait.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "watcher/stable_wait.hpp"
#include "watcher/sync_message.hpp"

namespace tessary {

class FileTaskQueue {
public:
    using Clock = std::chrono::steady_clock;

    FileTaskQueue(unsigned attempts, std::chrono::milliseconds delay, ItemBuilder build = {})
        : attempts_(attempts), delay_(delay), build_(std::move(build)) {}

    // False once the queue is closed.
    bool push(WatchTask task);
    // No more tasks come; the workers end once every waiting file is done.
    void close();
    // Files still waiting are built from their current state at once, and
    // dropped unbuilt after `deadline`.
    void hurry(Clock::time_point deadline);

    struct Finished {
        WatchTask task;
        std::optional<MediaItem> item;
    };
    // A worker's loop: runs attempts until one file is finished; none when
    // the queue is closed and empty.
    std::optional<Finished> next();

    size_t waiting() const;

private:
    struct Entry {
        WatchTask task;
        StableFileWait wait;
        bool busy = false;
        bool again = false;  // changed again while a worker held it
    };

    void park_locked(const std::string& path, Clock::time_point due);

    // Files built lately, as they were when built, with the flags they were
    // sent with: the second event of one write (create, then close) finds
    // the file unchanged and is dropped instead of reporting it twice.
    struct Built {
        platform::FileSignature signature;
        bool in_library = false;
        bool in_temp = false;
    };
    static constexpr size_t kMaxRemembered = 65536;
    std::unordered_map<std::string, Built> built_;

    unsigned attempts_;
    std::chrono::milliseconds delay_;
    ItemBuilder build_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::unordered_map<std::string, Entry> entries_;
    std::deque<std::string> ready_;
    std::multimap<Clock::time_point, std::string> parked_;
    bool closed_ = false;
    bool hurry_ = false;
    Clock::time_point deadline_{};
};

}  // namespace tessary
