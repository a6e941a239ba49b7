// 10,000 files created at once in a watched folder, with the production
// timings: every file must reach the sync events exactly once and the
// catalog; the figure is the time until the last one arrived.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "common/json_read.hpp"
#include "db/database.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher_common.hpp"

namespace {

using namespace tessary;
using Clock = std::chrono::steady_clock;

// Arrivals are counted as different paths, so the wait ends at 10,000 distinct files and not at
// 10,000 announcements.
constexpr int kFiles = 10000;

// Records how often each path is announced as created. emit can run on another thread than the one
// waiting in wait_all, so the mutex guards both the map and the time stamp.
class Arrivals : public AppHandle {
public:
    Result<void> emit(std::string_view event, std::string payload) override {
        if (event != "media-items-batch-sync") return {};
        auto j = parse_json(payload);
        std::lock_guard lock(mutex_);
        // A path announced twice stays one entry with the value 2, so a repeat adds nothing to the
        // size that wait_all checks.
        for (const auto& item : (*j)["created"]) ++seen_[item["path"].get<std::string>()];
        last_ = Clock::now();
        cv_.notify_all();
        return {};
    }
    // Returns false only if fewer than n different paths are known when the timeout ends. The wait
    // releases the mutex, so emit can go on adding.
    bool wait_all(size_t n, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::unordered_map<std::string, int> seen_;
    Clock::time_point last_{};
};

void BM_LiveBurst(benchmark::State& state) {
    const std::string png = bench::fixture("comfyui/img2img_cropped.png");
    for (auto _ : state) {
        bench::BenchTree files;
        // The database gets a tree of its own, so its writes raise no events in the watched
        // folder.
        bench::BenchTree data;
        auto db = open_database(data.root());
        if (!db) {
            state.SkipWithError(db.error().c_str());
            return;
        }
        auto app = std::make_shared<Arrivals>();
        WatcherState watcher;
        start_folder_watcher(watcher, app, db.value());
        (void)add_library_watch(watcher, files.root());

        // The clock starts before the first write, so the last-arrival figure includes the writing
        // time that write_s gives separately.
        const auto t0 = Clock::now();
        for (int i = 0; i < kFiles; ++i)
            bench::write_file(files.root() + "/burst" + std::to_string(i) + ".png", png);
        const double write_s = std::chrono::duration<double>(Clock::now() - t0).count();
        const bool all = app->wait_all(kFiles, std::chrono::seconds(300));
        std::this_thread::sleep_for(std::chrono::seconds(2));  // late doubles would show here
        close_folder_watcher(watcher);

        // A path adds one here however often it was repeated: counts of 1, 2 and 3 give doubled =
        // 2.
        size_t doubled = 0;
        for (const auto& [path, n] : app->seen_) doubled += n > 1;
        const double last_s = std::chrono::duration<double>(app->last_ - t0).count();
        state.SetIterationTime(last_s);
        state.counters["arrived"] = double(app->seen_.size());
        state.counters["doubled"] = double(doubled);
        state.counters["in_catalog"] = double(db.value()->get_path_mtimes()->size());
        state.counters["write_s"] = write_s;
        state.counters["last_arrival_s"] = last_s;
        if (!all) state.SkipWithError("not every file arrived");
    }
}
BENCHMARK(BM_LiveBurst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
