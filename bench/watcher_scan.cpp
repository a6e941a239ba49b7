// A full scan of 20,000 mixed files (half PNG with generation metadata) on
// every core with a warm cache, against a floor of reading the first 64 KiB
// of each file on the same number of threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/app_handle.hpp"
#include "db/database.hpp"
#include "platform/folder_walk.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher_common.hpp"

namespace {

using namespace tessary;
using Clock = std::chrono::steady_clock;

// The rates below divide by this count, so tree() must create exactly this many files.
constexpr int kFiles = 20000;

// Built on first use and kept for later calls. `t` must be declared before `made`, whose
// initialiser writes into it.
const bench::BenchTree& tree() {
    static bench::BenchTree t;
    static bool made = [] {
        const std::string pngs[] = {bench::fixture("comfyui/img2img_cropped.png"),
                                    bench::fixture("sdwebui/automatic1111_cropped.png"),
                                    bench::fixture("novelai/novelai1_cropped.png"),
                                    bench::fixture("comfyui/unclip_2pass_cropped.png")};
        const std::string jpg = bench::fixture("sdwebui/automatic1111_cropped.jpg");
        const std::string text = "a plain note without generation data\n";
        for (int i = 0; i < kFiles; ++i) {
            // Gives 40 folders of 500 files. As 40 is a multiple of 8, each folder holds copies of
            // a single source: set0 has one kind of PNG, set1 only JPEGs, set3 only text.
            const std::string dir = t.root() + "/set" + std::to_string(i % 40);
            std::filesystem::create_directories(dir);
            const std::string n = dir + "/f" + std::to_string(i);
            if (i % 2 == 0)
                bench::write_file(n + ".png", pngs[(i / 2) % 4]);
            else if (i % 4 == 1)
                bench::write_file(n + ".jpg", jpg);
            else
                bench::write_file(n + ".txt", text);
        }
        return true;
    }();
    (void)made;
    return t;
}

using bench::NoEvents;
using bench::read_floor_seconds;

void BM_FullScan(benchmark::State& state) {
    const auto& t = tree();
    const auto files = platform::walk_regular_files(t.root());
    read_floor_seconds(files);  // warm the cache
    // The fastest of three passes is kept, as the one least disturbed by other work.
    double floor = 1e9;
    for (int i = 0; i < 3; ++i) floor = std::min(floor, read_floor_seconds(files));

    // The record building alone, on the same pool, for the breakdown.
    double build = 1e9;
    for (int i = 0; i < 2; ++i) {
        const auto t0 = Clock::now();
        // The time is read before `items` is destroyed, so freeing the records is not counted.
        auto items = build_media_items(files, 0, files.size());
        build = std::min(build, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    NoEvents app;
    WatcherState watcher;
    uint64_t built = 0;
    double scan_total = 0;
    int runs = 0;
    for (auto _ : state) {
        // Each iteration gets an empty catalog, so no scan finds records left by the one before.
        // Creating and removing it stays outside the timed span.
        bench::BenchTree data;
        auto db = open_database(data.root());
        if (!db) {
            state.SkipWithError(db.error().c_str());
            return;
        }
        const auto t0 = Clock::now();
        auto r = index_folder(app, t.root(), *db.value(), watcher);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        scan_total += s;
        ++runs;
        // A failed scan shows up as 0 records; otherwise this is the count from the last run.
        built = r ? *r : 0;
    }
    const double scan_rate = kFiles * runs / scan_total;
    const double floor_rate = kFiles / floor;
    state.counters["records"] = double(built);
    state.counters["scan_files_per_s"] = scan_rate;
    state.counters["floor_files_per_s"] = floor_rate;
    // With a floor of 0.5 s and a mean scan of 0.8 s, the rates are 40,000 and 25,000 files per
    // second and the ratio is 1.6.
    state.counters["floor_ratio"] = floor_rate / scan_rate;  // goal: at most 2
    state.counters["build_files_per_s"] = kFiles / build;
    state.counters["threads"] = double(tbb::this_task_arena::max_concurrency());
}
// Manual time makes the library report only the span around index_folder, not the database set-up.
BENCHMARK(BM_FullScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
