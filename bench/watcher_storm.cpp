// A 10,000-operation storm of renames, moves, deletes, creations and folder
// moves in a watched folder, with the production timings. The figures: how
// long the catalog took to hold exactly the disk's files after the storm,
// and how many files were missing, stale, or lost or gained a mark.
#include <benchmark/benchmark.h>

#include "../tests/watcher/storm_driver.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/media_builder.hpp"

namespace {

using namespace tessary;

class Quiet : public AppHandle {
public:
    Result<void> emit(std::string_view, std::string) override { return {}; }
};

void BM_Storm(benchmark::State& state) {
    for (auto _ : state) {
        testing::TempFolder data, tree, outside;
        testing::StormSpec spec;
        spec.folders = 60;
        spec.files_per_folder = 100;
        spec.ops = 10000;
        spec.outside_folders = 60;
        spec.max_folders_out = 30;
        testing::Storm storm(tree, outside, spec);
        storm.build();
        auto db = open_database(data.root());
        if (!db) {
            state.SkipWithError(db.error().c_str());
            return;
        }
        auto app = std::make_shared<Quiet>();
        WatcherState watcher;
        start_folder_watcher(watcher, app, db.value());
        (void)index_folder(*app, tree.root(), *db.value(), watcher);
        for (const auto& [path, fav] : storm.files())
            if (fav) (void)db.value()->set_favorite(media_item_id(path), true);

        const double storm_s = storm.run();
        const testing::StormOutcome o = testing::settle(*db.value(), tree, storm, std::chrono::seconds(120));
        close_folder_watcher(watcher);
        state.SetIterationTime(o.settle_s);
        state.counters["storm_s"] = storm_s;
        state.counters["on_disk"] = double(o.disk.size());
        state.counters["missing"] = double(o.missing());
        state.counters["stale"] = double(o.stale());
        state.counters["marks"] = double(o.want_favourites.size());
        state.counters["marks_lost"] = double(o.marks_lost());
        state.counters["marks_stray"] = double(o.marks_stray());
        if (o.missing() || o.stale()) state.SkipWithError("the catalog is not the disk");
    }
}
BENCHMARK(BM_Storm)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
