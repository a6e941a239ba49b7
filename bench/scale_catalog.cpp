// The back end at a million files: catalogs of 100,000 and 1,000,000 items
// built by real scans of generated files, every figure beside the sqlite3
// shell on the same SQL or the read floor, in the same run.
//
// The generated files are made once and kept under the build folder
// (bench-cache/scale-files, about 5 GB); the catalogs that the scans build
// stay beside them for the query figures, so a filtered run such as
// --benchmark_filter=Search reuses them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <tbb/parallel_for.h>

#include <future>
#include <memory>

#include "commands/dispatcher.hpp"
#include "commands/task_pool.hpp"
#include "db/sql_text.hpp"
#include "model/records_json.hpp"
#include "platform/folder_walk.hpp"
#include "scale_fixture.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary::bench::scale {
namespace {

std::string scan_root(size_t files) {
    if (files == kMillion) return files_root().string();
    if (files == 100000) return top_folder(0);
    return small_root().string();
}

fs::path catalog_dir(size_t files) { return cache_dir() / ("scale-data-" + std::to_string(files)); }
fs::path catalog_stamp(size_t files) { return catalog_dir(files) / "complete"; }

using bench::read_floor_seconds;

// The record building alone, 500 at a time as the scan builds them.
double build_only_seconds(const std::vector<std::string>& files) {
    const auto t0 = Clock::now();
    size_t n = 0;
    for (size_t b = 0; b < files.size(); b += SCAN_CHUNK_SIZE)
        n += build_media_items(files, b, std::min(files.size(), b + SCAN_CHUNK_SIZE)).size();
    benchmark::DoNotOptimize(n);
    return seconds_since(t0);
}

// A full scan into a fresh catalog, which then serves the query figures.
double scan_into_fresh_catalog(size_t files, uint64_t& records) {
    std::error_code ec;
    fs::remove_all(catalog_dir(files), ec);
    fs::create_directories(catalog_dir(files));
    auto db = open_database(catalog_dir(files));
    if (!db) return -1;
    NoEvents app;
    WatcherState watcher;
    const auto t0 = Clock::now();
    auto r = index_folder(app, scan_root(files), *db.value(), watcher);
    const double s = seconds_since(t0);
    records = r ? *r : 0;
    std::FILE* f = std::fopen(catalog_stamp(files).c_str(), "w");
    if (f) std::fclose(f);
    return s;
}

void ensure_catalog(size_t files) {
    ensure_files();
    if (fs::exists(catalog_stamp(files))) return;
    std::fprintf(stderr, "scale: scanning %zu files into %s ...\n", files, catalog_dir(files).c_str());
    uint64_t records = 0;
    const double s = scan_into_fresh_catalog(files, records);
    std::fprintf(stderr, "scale: %llu records in %.1f s\n", (unsigned long long)records, s);
}

void BM_FullScan(benchmark::State& state) {
    const size_t files = size_t(state.range(0));
    ensure_files();
    const auto paths = platform::walk_regular_files(scan_root(files));
    read_floor_seconds(paths);  // warm the cache
    const double floor = read_floor_seconds(paths);
    const double build = build_only_seconds(paths);
    uint64_t records = 0;
    double scan = 0;
    for (auto _ : state) {
        scan = scan_into_fresh_catalog(files, records);
        state.SetIterationTime(scan);
    }
    state.counters["files"] = double(paths.size());
    state.counters["records"] = double(records);
    state.counters["scan_files_per_s"] = double(paths.size()) / scan;
    state.counters["build_files_per_s"] = double(paths.size()) / build;
    state.counters["floor_files_per_s"] = double(paths.size()) / floor;
}
BENCHMARK(BM_FullScan)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(int64_t(kMillion))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Runs SQL on a catalog file through a connection of its own; the first
// column of the last statement's first row.
std::optional<int64_t> sql_int(const fs::path& db, const std::string& sql) {
    sqlite3* c = nullptr;
    std::optional<int64_t> out;
    if (sqlite3_open(db.c_str(), &c) == SQLITE_OK) {
        const char* rest = sql.c_str();
        while (rest && *rest) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(c, rest, -1, &st, &rest) != SQLITE_OK) {
                out.reset();
                break;
            }
            if (!st) break;
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                out.reset();
                break;
            }
        }
    }
    sqlite3_close(c);
    return out;
}

// Indexes every pending item for search, in the indexer's chunks, and
// merges the index as its thread does after many; the seconds each took.
struct IndexTimes {
    double index_s = 0, merge_s = 0;
};
IndexTimes index_everything(Database& db) {
    IndexTimes t;
    auto t0 = Clock::now();
    for (;;) {
        auto left = db.update_search_index(1000, 1);
        if (!left || *left == 0) break;
    }
    t.index_s = seconds_since(t0);
    t0 = Clock::now();
    for (;;) {
        auto more = db.merge_search_index();
        if (!more || !*more) break;
    }
    t.merge_s = seconds_since(t0);
    return t;
}

// The catalog behind the managed state and a dispatcher, as the window has it.
struct Backend {
    AppStatePtr state = std::make_shared<AppState>();
    TaskPool pool{4};
    std::unique_ptr<Dispatcher> dispatcher;

    explicit Backend(size_t files) {
        ensure_catalog(files);
        auto db = open_database(catalog_dir(files));
        if (!db) {
            std::fprintf(stderr, "open failed: %s\n", db.error().c_str());
            std::_Exit(1);
        }
        state->db = db.value();
        // The searches are timed with the search index complete: a catalog
        // gains it in the background once, when first opened.
        const IndexTimes t = index_everything(*state->db);
        if (t.index_s + t.merge_s > 1)
            std::fprintf(stderr, "scale: search index of %zu items built in %.1f s, merged in %.1f s\n", files,
                         t.index_s, t.merge_s);
        state->cache = new_app_cache(500);
        state->watcher = std::make_shared<WatcherState>();
        dispatcher = std::make_unique<Dispatcher>(state, nullptr, pool);
    }
    ~Backend() { pool.wait_idle(); }

    CommandAnswer call(const std::string& name, const std::string& args_json) {
        std::promise<CommandAnswer> p;
        auto f = p.get_future();
        dispatcher->dispatch(CommandCall{name, *parse_json(args_json),
                                         [&p](CommandAnswer a) { p.set_value(std::move(a)); }});
        return f.get();
    }
};

// One command through the dispatcher as the iteration's time; a failure
// ends the benchmark with its text.
CommandAnswer timed_call(benchmark::State& state, Backend& b, const std::string& name, const std::string& args) {
    const auto t0 = Clock::now();
    CommandAnswer a = b.call(name, args);
    state.SetIterationTime(seconds_since(t0));
    if (!a.ok) state.SkipWithError(a.text.c_str());
    return a;
}

Backend& backend(size_t files) {
    static std::unique_ptr<Backend> million, hundred_k;
    auto& b = files == kMillion ? million : hundred_k;
    if (!b) b = std::make_unique<Backend>(files);
    return *b;
}

std::string sql_text_literal(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    return out + "'";
}

double best_of(int runs, const std::function<double()>& f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) best = std::min(best, f());
    return best;
}

void BM_GetSubfolders(benchmark::State& state) {
    Backend& b = backend(kMillion);
    const int children = int(state.range(0));
    const std::string parent = children == kTop ? files_root().string() : top_folder(0);
    const std::string args = "{\"parentFolder\":" + json_text(parent) + "}";
    size_t pairs = 0;
    for (auto _ : state) {
        const CommandAnswer a = timed_call(state, b, "get_subfolders", args);
        pairs = size_t(std::count(a.text.begin(), a.text.end(), '['));
    }
    const fs::path db = catalog_dir(kMillion) / "tessary.db";
    const double shell = best_of(3, [&] {
        return run_shell(db, "-list", "SELECT directory, COUNT(*) FROM items GROUP BY directory").seconds;
    });
    state.counters["children"] = double(pairs - 1);
    state.counters["shell_group_count_ms"] = shell * 1e3;
}
BENCHMARK(BM_GetSubfolders)->Arg(kTop)->Arg(kLeaves)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Building the search index of an existing catalog, as a catalog without
// it gains it when first opened (on a copy, whose index, if the cached
// catalog has one, is dropped first).
void BM_SearchIndexBuild(benchmark::State& state) {
    const size_t files = size_t(state.range(0));
    ensure_catalog(files);
    for (auto _ : state) {
        BenchFolder folder;
        fs::copy_file(catalog_dir(files) / "tessary.db", folder.path() / "tessary.db");
        const fs::path copy = folder.path() / "tessary.db";
        std::string drop;
        for (std::string_view name : sql_text::kSearchIndexTables) drop.append("DROP TABLE IF EXISTS ").append(name).append("; ");
        if (!sql_int(copy, drop + "SELECT 0")) {
            state.SkipWithError("could not drop the copy's search index");
            return;
        }
        const auto before = sql_int(copy, "SELECT (page_count - freelist_count) * page_size FROM "
                                          "pragma_page_count, pragma_freelist_count, pragma_page_size");
        auto db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual);
        if (!db || !before) {
            state.SkipWithError("could not open the copy");
            return;
        }
        const IndexTimes t = index_everything(**db);
        const double s = t.index_s;
        state.SetIterationTime(s);
        state.counters["merge_s"] = t.merge_s;
        db->reset();
        const auto index_bytes =
            sql_int(copy, "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'items_trigram%'");
        state.counters["items_per_s"] = double(files) / s;
        state.counters["index_MB"] = double(index_bytes.value_or(0)) / 1e6;
        state.counters["index_pct_of_catalog"] = 100.0 * double(index_bytes.value_or(0)) / double(*before);
    }
}
BENCHMARK(BM_SearchIndexBuild)->Arg(100000)->Arg(int64_t(kMillion))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Writes the chunks as a scan stores them, then checkpoints: the
// iteration's time, in seconds.
double timed_write(benchmark::State& state, Database& db, const std::vector<std::vector<MediaItem>>& chunks) {
    const auto t0 = Clock::now();
    for (const auto& chunk : chunks)
        if (!db.upsert_items_batch(chunk)) state.SkipWithError("batch failed");
    (void)db.checkpoint_wal();
    const double s = seconds_since(t0);
    state.SetIterationTime(s);
    return s;
}

// New items with their metadata and full-text rows in chunks of 500, from
// the records of 100,000 real files, into an empty catalog; beside it the
// same items without metadata (item rows only).
void BM_BatchWrite(benchmark::State& state) {
    ensure_files();
    static const std::vector<MediaItem> records = [] {
        const auto paths = platform::walk_regular_files(top_folder(1));
        return build_media_items(paths, 0, paths.size());
    }();
    const bool with_metadata = state.range(0) == 1;
    std::vector<MediaItem> items = records;
    if (!with_metadata)
        for (auto& it : items) it.metadata.reset();
    size_t with_meta = 0;
    for (const auto& it : items) with_meta += it.metadata ? 1 : 0;
    std::vector<std::vector<MediaItem>> chunks;
    for (size_t first = 0; first < items.size(); first += SCAN_CHUNK_SIZE)
        chunks.emplace_back(items.begin() + long(first),
                            items.begin() + long(std::min(items.size(), first + SCAN_CHUNK_SIZE)));
    for (auto _ : state) {
        BenchFolder folder;
        auto db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual);
        (void)(*db)->update_search_index(0);  // as in any catalog, the write lists its items for the index
        const double s = timed_write(state, **db, chunks);
        state.counters["items_per_s"] = double(items.size()) / s;
        // Then the search index's work for them, as its thread does it later.
        const double index_s = index_everything(**db).index_s;
        state.counters["index_items_per_s"] = double(items.size()) / index_s;
    }
    state.counters["items"] = double(items.size());
    state.counters["with_metadata"] = double(with_meta);
}
BENCHMARK(BM_BatchWrite)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// What the catalog's size does to the write: the 20,000 records of the
// small tree, all new, written in chunks of 500 into an empty catalog and
// into a copy of the million-item one.
void BM_BatchWriteIntoCatalog(benchmark::State& state) {
    ensure_files();
    const bool into_million = state.range(0) == 1;
    if (into_million) ensure_catalog(kMillion);
    static const std::vector<std::vector<MediaItem>> chunks = [] {
        const auto paths = platform::walk_regular_files(small_root().string());
        std::vector<std::vector<MediaItem>> out;
        for (size_t b = 0; b < paths.size(); b += SCAN_CHUNK_SIZE)
            out.push_back(build_media_items(paths, b, std::min(paths.size(), b + SCAN_CHUNK_SIZE)));
        return out;
    }();
    size_t items = 0;
    for (const auto& c : chunks) items += c.size();
    for (auto _ : state) {
        const fs::path dir = cache_dir() / "scale-data-write";
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        if (into_million) fs::copy_file(catalog_dir(kMillion) / "tessary.db", dir / "tessary.db");
        auto db = open_database(dir, platform::kNativePathRule, SearchIndexing::manual);
        if (!db) {
            state.SkipWithError(db.error().c_str());
            return;
        }
        (void)(*db)->update_search_index(0);
        const double s = timed_write(state, **db, chunks);
        state.counters["items_per_s"] = double(items) / s;
        db->reset();
        fs::remove_all(dir, ec);
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_BatchWriteIntoCatalog)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The statement query_items runs for a plain search filter, values inlined.
std::string plain_query_sql(size_t limit, size_t offset, const std::string& query) {
    std::string sql(sql_text::kQueryHeadSql);
    if (!query.empty()) {
        std::string phrase = "\"";
        for (char c : query)
            if (c != '"') phrase.push_back(c);
        phrase += "\"";
        const std::string like = sql_text_literal("%" + query + "%");
        sql += " WHERE (id IN (SELECT item_id FROM items_fts WHERE items_fts MATCH " + sql_text_literal(phrase) +
               ") OR id IN (SELECT item_id FROM metadata WHERE positive_prompt LIKE " + like +
               " OR negative_prompt LIKE " + like + " OR tags_json LIKE " + like + " OR model_name LIKE " + like +
               ") OR file_name LIKE " + like + ")";
    }
    sql += " ORDER BY created_at DESC, file_name DESC LIMIT " + std::to_string(limit) + " OFFSET " +
           std::to_string(offset);
    return sql;
}

// get_items of every row through the test host, as the page asks after its
// first full page: time from the request to the answer (after a first small
// command has been answered) and the host's peak memory, beside the shell's
// list mode on the same SELECT; and the host answering only the small
// command, for its own footprint.
void BM_GetItemsAll(benchmark::State& state) {
    const size_t files = size_t(state.range(0));
    ensure_catalog(files);
    const std::string settings = "{\"id\":1,\"cmd\":\"get_app_settings\",\"args\":{}}";
    const std::string items = "{\"id\":2,\"cmd\":\"get_items\",\"args\":" + all_items_filter(1000000, 0) + "}";
    const std::vector<std::string> host = {TESSARY_TEST_HOST, "--data-dir", catalog_dir(files).string()};
    (void)run_child(host, {settings});  // a catalog gains its added indexes once, on its first open
    ChildRun run;
    double best = 1e18;
    for (auto _ : state) {
        run = run_child(host, {settings, items});
        const double s = run.answer_seconds.size() == 2 ? run.answer_seconds[1] : -1;
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
    const ChildRun idle = run_child(host, {settings});
    ChildRun shell;
    shell.seconds = 1e18;
    for (int i = 0; i < 2; ++i) {
        ChildRun s = run_shell(catalog_dir(files) / "tessary.db", "-list", plain_query_sql(1000000, 0, ""));
        if (s.seconds < shell.seconds) shell = s;
    }
    const double answer_mb = double(run.output_bytes) / 1e6;
    state.counters["answer_MB"] = answer_mb;
    state.counters["best_ms"] = best * 1e3;
    state.counters["peak_MB"] = double(run.peak_kb) / 1e3;
    state.counters["idle_host_peak_MB"] = double(idle.peak_kb) / 1e3;
    state.counters["peak_per_answer"] = double(run.peak_kb) / 1e3 / answer_mb;
    state.counters["shell_list_ms"] = shell.seconds * 1e3;
    state.counters["shell_peak_MB"] = double(shell.peak_kb) / 1e3;
    state.counters["best_per_shell"] = best / shell.seconds;
}
BENCHMARK(BM_GetItemsAll)
    ->Arg(100000)
    ->Arg(int64_t(kMillion))
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start-up on the million-file catalog whose folder is watched: from the
// spawn to the first answer, with the settings command the page sends
// first and with a catalog read; beside the shell opening the same file and
// answering the watched folders.
void BM_StartupFirstAnswer(benchmark::State& state) {
    ensure_catalog(kMillion);
    const bool catalog_read = state.range(0) == 1;
    const std::string request = catalog_read ? "{\"id\":1,\"cmd\":\"get_watched_folders\",\"args\":{}}"
                                             : "{\"id\":1,\"cmd\":\"get_app_settings\",\"args\":{}}";
    const std::vector<std::string> host = {TESSARY_TEST_HOST, "--data-dir", catalog_dir(kMillion).string()};
    double first = 1e18, whole = 0;
    for (auto _ : state) {
        ChildRun run = run_child(host, {request});
        const double s = run.answer_seconds.empty() ? -1 : run.answer_seconds[0];
        state.SetIterationTime(s);
        first = std::min(first, s);
        whole = run.seconds;
    }
    const double shell = best_of(3, [&] {
        return run_shell(catalog_dir(kMillion) / "tessary.db", "-list", "SELECT path FROM watched_folders").seconds;
    });
    state.counters["first_answer_ms"] = first * 1e3;
    state.counters["host_exit_ms"] = whole * 1e3;
    state.counters["shell_ms"] = shell * 1e3;
}
BENCHMARK(BM_StartupFirstAnswer)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The watcher's start on the million-file folder, in the process: how long
// the caller waits, and how long until every folder is watched and the
// changes since the start are passed on (on the registration's own thread).
void BM_WatchRegistration(benchmark::State& state) {
    Backend& b = backend(kMillion);
    double returned = 0, registered = 0;
    size_t folders = 0;
    for (auto _ : state) {
        WatcherState watcher;
        const auto t0 = Clock::now();
        start_folder_watcher(watcher, nullptr, b.state->db);
        returned = seconds_since(t0);
        const bool done = wait_for_start_registration(watcher, std::chrono::minutes(5));
        registered = seconds_since(t0);
        state.SetIterationTime(registered);
        if (!done) state.SkipWithError("registration did not finish");
        {
            std::lock_guard lock(watcher.library_folders->mutex);
            folders = watcher.library_folders->folders.size();
        }
        close_folder_watcher(watcher);
    }
    state.counters["start_returns_ms"] = returned * 1e3;
    state.counters["registered_ms"] = registered * 1e3;
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_WatchRegistration)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// One page of get_items through the dispatcher, beside the shell running
// the statement of the plain query on the same catalog.
struct PageCase {
    const char* label;
    std::string query;
    bool last_page;
};

const std::vector<PageCase>& page_cases() {
    static const std::vector<PageCase> cases = {
        {"first page, no search", "", false},
        {"last page, no search", "", true},
        {"search common word", "duck", false},
        {"search rare word", "token1234", false},
        {"search no match", "zqxjvw", false},
        {"search with wildcard", "victorian%wings", false},
        {"search two letters", "du", false},
        {"search, last page", "duck", true},
    };
    return cases;
}

void BM_ItemPage(benchmark::State& state) {
    Backend& b = backend(kMillion);
    const PageCase& c = page_cases()[size_t(state.range(0))];
    state.SetLabel(c.label);
    size_t offset = 0, total = kMillion;
    if (c.last_page) {
        if (!c.query.empty()) {
            CommandAnswer all = b.call("get_items", all_items_filter(kMillion, 0, c.query));
            total = size_t(std::count(all.text.begin(), all.text.end(), '{'));
        }
        offset = total > 100 ? total - 100 : 0;
    }
    const std::string args = all_items_filter(100, offset, c.query);
    size_t rows = 0;
    for (auto _ : state) {
        const CommandAnswer a = timed_call(state, b, "get_items", args);
        rows = size_t(std::count(a.text.begin(), a.text.end(), '{'));
    }
    const double shell = best_of(2, [&] {
        return run_shell(catalog_dir(kMillion) / "tessary.db", "-list", plain_query_sql(100, offset, c.query))
            .seconds;
    });
    state.counters["rows"] = double(rows);
    state.counters["offset"] = double(offset);
    state.counters["shell_ms"] = shell * 1e3;
}
BENCHMARK(BM_ItemPage)->DenseRange(0, 7)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench::scale

int main(int argc, char** argv) {
    using namespace tessary::bench::scale;
    if (argc > 2 && std::string_view(argv[1]) == kMeasureFlag) return measure_child_main(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
