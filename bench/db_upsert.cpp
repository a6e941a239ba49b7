// The batch write: 2,000-item chunks, half with metadata and full-text rows.
#include <benchmark/benchmark.h>

#include "db_catalog.hpp"

namespace tessary::bench {
namespace {

void BM_UpsertNewItems(benchmark::State& state) {
    BenchFolder folder;
    auto db = build_catalog(folder, 0);
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto batch = make_items(2000, next);
        next += 2000;
        state.ResumeTiming();
        if (!db->upsert_items_batch(batch)) state.SkipWithError("batch failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(next));
}
BENCHMARK(BM_UpsertNewItems)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// Rewriting the same 2,000 items, as a rescan of changed files does.
void BM_UpsertExistingItems(benchmark::State& state) {
    BenchFolder folder;
    auto db = build_catalog(folder, 2000);
    const auto batch = make_items(2000, 0);
    for (auto _ : state)
        if (!db->upsert_items_batch(batch)) state.SkipWithError("batch failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2000));
}
BENCHMARK(BM_UpsertExistingItems)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
