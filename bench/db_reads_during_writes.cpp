// What the page waits for while the catalog is being written: the first
// page of get_items (500, newest first) or of one search, asked through the
// dispatcher again and again while 100,000 new items go into a catalog of
// 100,000, by a real scan of generated files or as a storm of batch writes
// of the same size. Each is run with the reads on the writer's connection
// behind its lock (as every read once ran) and on the catalog's read
// connections, in the same run.
//
// The generated files (100,000, about 0.5 GB) and the base catalog are made
// once and kept under the build folder.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "commands/dispatcher.hpp"
#include "common/json_read.hpp"
#include "commands/task_pool.hpp"
#include "scale_fixture.hpp"
#include "watcher/folder_scan.hpp"

namespace tessary::bench::scale {
namespace {

constexpr size_t kBaseItems = 100000;
constexpr size_t kNewItems = 100000;
constexpr int kNewFolders = 100;  // of 1,000 files each
// The pause between two rounds of probes: a page that keeps asking (a user
// scrolling and searching), but not back to back.
constexpr auto kProbePause = std::chrono::milliseconds(20);

fs::path work_dir() { return cache_dir() / "reads-during-writes"; }
fs::path new_files_root() { return work_dir() / "files"; }
fs::path base_catalog() { return work_dir() / "base" / "tessary.db"; }

// The files the scan adds, made once.
void ensure_new_files() {
    const fs::path stamp = work_dir() / "files-complete-v1";
    if (fs::exists(stamp)) return;
    std::fprintf(stderr, "reads: generating %zu files under %s ...\n", kNewItems, new_files_root().c_str());
    std::error_code ec;
    fs::remove_all(new_files_root(), ec);
    std::vector<std::string> dirs;
    for (int d = 0; d < kNewFolders; ++d) {
        dirs.push_back((new_files_root() / ("n" + std::to_string(d))).string());
        fs::create_directories(dirs.back());
    }
    const Sources src;
    tbb::parallel_for(size_t{0}, dirs.size(), [&](size_t d) {
        for (size_t i = 0; i < kNewItems / kNewFolders; ++i) write_one(src, dirs[d], d * 1000 + i);
    });
    std::FILE* f = std::fopen(stamp.c_str(), "w");
    if (f) std::fclose(f);
}

// The library the new items join: the catalog benchmarks' generated items,
// its search index complete, checkpointed.
void ensure_base_catalog() {
    const fs::path stamp = work_dir() / "base-complete-v1";
    if (fs::exists(stamp)) return;
    std::error_code ec;
    fs::remove_all(base_catalog().parent_path(), ec);
    fs::create_directories(base_catalog().parent_path());
    auto db = open_database(base_catalog().parent_path(), platform::kNativePathRule, SearchIndexing::manual);
    if (!db) {
        std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
        std::_Exit(1);
    }
    for (size_t first = 0; first < kBaseItems; first += 2000)
        if (!(*db)->upsert_items_batch(make_items(2000, first))) std::_Exit(1);
    while (true) {
        auto left = (*db)->update_search_index(1000, 1);
        if (!left || *left == 0) break;
    }
    while (true) {
        auto more = (*db)->merge_search_index();
        if (!more || !*more) break;
    }
    (void)(*db)->checkpoint_wal();
    std::FILE* f = std::fopen(stamp.c_str(), "w");
    if (f) std::fclose(f);
}

// A copy of the base catalog behind the managed state and a dispatcher.
struct Backend {
    BenchFolder folder;
    AppStatePtr state = std::make_shared<AppState>();
    TaskPool pool{4};
    std::unique_ptr<Dispatcher> dispatcher;

    explicit Backend(CatalogReads reads) {
        fs::copy_file(base_catalog(), folder.path() / "tessary.db");
        // The search index's own thread stays away while writes come; it is
        // left out so that both runs write the same.
        auto db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual, reads);
        if (!db) {
            std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
            std::_Exit(1);
        }
        state->db = db.value();
        state->cache = new_app_cache(500);
        state->watcher = std::make_shared<WatcherState>();
        dispatcher = std::make_unique<Dispatcher>(state, nullptr, pool);
    }
    ~Backend() { pool.wait_idle(); }

    // The seconds one call took, or a negative number when it failed.
    double timed(const std::string& name, const CallArgs& args) {
        std::promise<CommandAnswer> p;
        auto f = p.get_future();
        const auto t0 = Clock::now();
        dispatcher->dispatch(CommandCall{name, args, [&p](CommandAnswer a) { p.set_value(std::move(a)); }});
        const CommandAnswer a = f.get();
        const double s = seconds_since(t0);
        return a.ok ? s : -1;
    }
};

// One of the page's calls, again and again, until `done`; and the largest
// write-ahead log seen meanwhile.
struct Probes {
    const CallArgs* args = nullptr;
    std::vector<double> seconds{};
    int failures = 0;
    uintmax_t wal_bytes = 0;

    void run(Backend& b, const std::atomic<bool>& done) {
        const fs::path wal = b.folder.path() / "tessary.db-wal";
        while (!done) {
            const double s = b.timed("get_items", *args);
            if (s < 0) ++failures;
            else seconds.push_back(s);
            std::error_code ec;
            const uintmax_t size = fs::file_size(wal, ec);
            if (!ec) wal_bytes = std::max(wal_bytes, size);
            std::this_thread::sleep_for(kProbePause);
        }
    }

    // For `seconds`, on this thread.
    void run_for(Backend& b, int seconds) {
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            done = true;
        });
        run(b, done);
        stopper.join();
    }
};

double percentile_ms(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::max(0.0, std::ceil(p * double(v.size())) - 1));
    return v[std::min(i, v.size() - 1)] * 1e3;
}

// Arguments: what writes (0: a storm of batch writes, 1: a real scan),
// where the reads run (0: on the writer's connection, 1: their own) and
// what the page asks (0: the first page, 1: the first page of a search).
void BM_ReadsDuringWrites(benchmark::State& state) {
    const bool scan = state.range(0) == 1;
    const CatalogReads reads = state.range(1) == 1 ? CatalogReads::own_connections : CatalogReads::writer_connection;
    const bool search = state.range(2) == 1;
    state.SetLabel(std::string(search ? "search" : "first page") + (scan ? " during a scan" : " during batch writes") +
                   (reads == CatalogReads::own_connections ? ", read connections" : ", writer's connection"));
    ensure_base_catalog();
    if (scan) ensure_new_files();
    static const std::vector<std::vector<MediaItem>> chunks = [] {
        std::vector<std::vector<MediaItem>> out;
        for (size_t first = 0; first < kNewItems; first += SCAN_CHUNK_SIZE)
            out.push_back(make_items(SCAN_CHUNK_SIZE, kBaseItems + first, 11));
        return out;
    }();
    const CallArgs args = *parse_json(all_items_filter(500, 0, search ? "sunset" : ""));
    for (auto _ : state) {
        Backend b(reads);
        // Quiet first: what the same call takes with nothing being written.
        Probes quiet{&args};
        quiet.run_for(b, 1);

        std::atomic<bool> done{false};
        Probes during{&args};
        std::thread prober([&] { during.run(b, done); });
        const auto t0 = Clock::now();
        bool wrote = true;
        if (scan) {
            NoEvents app;
            wrote = bool(index_folder(app, new_files_root().string(), *b.state->db, *b.state->watcher));
        } else {
            for (const auto& chunk : chunks) wrote = wrote && b.state->db->upsert_items_batch(chunk);
            (void)b.state->db->checkpoint_wal();
        }
        const double write_s = seconds_since(t0);
        done = true;
        prober.join();
        // And after: the new items wait for the search index, which a
        // search then reads as candidates.
        Probes after{&args};
        after.run_for(b, 1);
        state.SetIterationTime(write_s);
        if (!wrote) state.SkipWithError("the write failed");
        if (during.failures + quiet.failures + after.failures) state.SkipWithError("a get_items call failed");

        state.counters["items_per_s"] = double(kNewItems) / write_s;
        state.counters["calls"] = double(during.seconds.size());
        state.counters["p50_ms"] = percentile_ms(during.seconds, 0.50);
        state.counters["p95_ms"] = percentile_ms(during.seconds, 0.95);
        state.counters["max_ms"] = percentile_ms(during.seconds, 1.0);
        state.counters["quiet_p50_ms"] = percentile_ms(quiet.seconds, 0.5);
        state.counters["after_p50_ms"] = percentile_ms(after.seconds, 0.5);
        state.counters["wal_peak_MB"] = double(during.wal_bytes) / 1e6;
    }
}
BENCHMARK(BM_ReadsDuringWrites)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessary::bench::scale

BENCHMARK_MAIN();
