// The record writer on MediaItem lists: the catalog's answer (no metadata)
// and the watcher's sync payload (with metadata).
#include <benchmark/benchmark.h>

#include "db_catalog.hpp"
#include "model/records_json.hpp"

namespace tessary::bench {
namespace {

void write_list(benchmark::State& state, const std::vector<MediaItem>& items) {
    size_t bytes = 0;
    // Kept across iterations: clearing leaves the capacity in place, so after the first pass the
    // time is mostly writing, not buffer growth.
    std::string out;
    for (auto _ : state) {
        out.clear();
        write_media_item_list_json(out, items);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // The string still holds the last iteration's text here.
    state.counters["bytes_per_item"] = static_cast<double>(out.size()) / static_cast<double>(items.size());
}

void BM_WriteItemsWithoutMetadata(benchmark::State& state) {
    // Static, because the harness may call this function several times while it settles the
    // iteration count.
    static auto items = [] {
        auto v = make_items(20'000);
        // Only the metadata object goes; has_metadata stays true on the even items.
        for (auto& it : v) it.metadata.reset();
        return v;
    }();
    write_list(state, items);
}
BENCHMARK(BM_WriteItemsWithoutMetadata);

void BM_WriteItemsWithMetadata(benchmark::State& state) {
    static auto items = make_items(20'000);
    write_list(state, items);
}
BENCHMARK(BM_WriteItemsWithMetadata);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
