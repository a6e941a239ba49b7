// A quick rescan of 100,000 cataloged files of which none changed.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "commands/scan_commands.hpp"
#include "db/database.hpp"
#include "watcher_common.hpp"

namespace {

using namespace tessary;

constexpr int kFiles = 100000;

// The tree and the first catalog pass are made before the loop, so only the repeat passes are
// timed.
void BM_QuickRescanUnchanged(benchmark::State& state) {
    bench::BenchTree files;
    // The database stays outside the scanned tree, so its own files do not join the count.
    bench::BenchTree data;
    for (int i = 0; i < kFiles; ++i) {
        const std::string dir = files.root() + "/d" + std::to_string(i % 200);
        // The first 200 files each meet a new folder, d0 to d199. File 200 goes to d0 again and
        // finds it made, and each folder ends up with 500 files.
        if (i < 200) std::filesystem::create_directories(dir);
        bench::write_file(dir + "/n" + std::to_string(i) + ".txt", "x");
    }
    auto app_state = std::make_shared<AppState>();
    auto db = open_database(data.root());
    if (!db) {
        state.SkipWithError(db.error().c_str());
        return;
    }
    app_state->db = db.value();
    app_state->watcher = std::make_shared<WatcherState>();
    (void)app_state->db->add_watched_folder(files.root());
    const CallArgs args = Json::object();
    CommandContext ctx("quick_rescan", args, app_state, nullptr);
    (void)cmd_quick_rescan(ctx);  // catalogs everything once

    Json last;
    for (auto _ : state) {
        auto r = cmd_quick_rescan(ctx);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        last = Json::parse(*r);
    }
    // The counters describe the last pass only. As nothing touches the files between passes,
    // changed is expected to be 0.
    state.counters["total_scanned"] = last["total_scanned"].get<double>();
    state.counters["changed"] = last["added"].get<double>() + last["updated"].get<double>();
    state.counters["discovery_ms"] = last["duration_discovery_ms"].get<double>();
}
BENCHMARK(BM_QuickRescanUnchanged)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
