#pragma once
// File times and a recording application handle for the watcher tests,
// beside the shared temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../temp_folder.hpp"
#include "common/app_handle.hpp"
#include "common/json_read.hpp"
#include "watcher/sync_message.hpp"

namespace tessary::testing {

// Sets a file's modification time (seconds since 1970) without waiting.
inline void set_mtime(const std::string& path, int64_t seconds) {
    timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct Event {
    std::string name;
    std::string payload;
};

// Records every event; tests wait on it with a deadline.
class RecordingApp : public AppHandle {
public:
    Result<void> emit(std::string_view event, std::string payload_json) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(Event{std::string(event), std::move(payload_json)});
        }
        cv_.notify_all();
        return {};
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Event> named(std::string_view name) const {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    // Waits until `done(events)` holds or `timeout` passes.
    bool wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return done(events_); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// The created paths and deleted keys over every sync event so far.
struct SyncTotals {
    std::vector<std::string> created;
    std::vector<std::string> deleted;
};

inline SyncTotals sync_totals(const std::vector<Event>& events) {
    SyncTotals t;
    for (const auto& e : events) {
        if (e.name != "media-items-batch-sync") continue;
        auto j = parse_json(e.payload);
        if (!j) continue;
        for (const auto& item : (*j)["created"]) t.created.push_back(item["path"].get<std::string>());
        for (const auto& d : (*j)["deleted"]) t.deleted.push_back(d.get<std::string>());
    }
    return t;
}

inline bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

// Watcher timings short enough for a test to see a batch within a second.
inline WatcherTiming fast_timing() {
    using std::chrono::milliseconds;
    WatcherTiming t;
    t.stable_delay = milliseconds(5);
    t.batch_poll = milliseconds(5);
    t.batch_quiet = milliseconds(40);
    t.batch_max_age = milliseconds(200);
    t.retry_first = milliseconds(20);
    t.retry_longest = milliseconds(200);
    return t;
}

}  // namespace tessary::testing
