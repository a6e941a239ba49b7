// get_items of 100,000 items through the dispatcher to the answer text,
// against the sqlite3 shell running the same SELECT on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "db_catalog.hpp"
#include "commands/task_pool.hpp"
#include "db/database.hpp"
#include "model/records_json.hpp"

// run_shell hands this to posix_spawnp, so the shell runs with this process's environment.
extern char** environ;

namespace {

using namespace tessary;
namespace fs = std::filesystem;

// The same number is written out as the limit in kSelect and in the dispatcher's JSON arguments.
// Change all three together, or the figures compare different row counts.
constexpr int kItems = 100000;

// Shared by the shell runs and BM_sqlite_step_only, so both time one statement. In this catalog
// created_at grows by 13 per item and never repeats, so the file_name key has no ties to break.
const char* kSelect =
    "SELECT id, path, file_name, directory, extension, media_type,\n"
    "                    file_size, created_at, modified_at, width, height,\n"
    "                    duration_seconds, has_metadata, is_favorite, rating\n"
    "             FROM items  ORDER BY created_at DESC, file_name DESC LIMIT 100000 OFFSET 0";

// The catalog of the catalog benchmarks (half the items with metadata)
// behind the managed state and a dispatcher.
struct Catalog {
    // Declared first so that it is destroyed last: the database held by the state is let go before
    // the folder is deleted. It must also exist before dir is initialised from it.
    bench::BenchFolder folder;
    AppStatePtr state;
    // Placed ahead of the dispatcher, which is built with it, so the pool is still there while the
    // dispatcher is destroyed.
    TaskPool pool{4};
    std::unique_ptr<Dispatcher> dispatcher;
    fs::path dir = folder.path();

    Catalog() {
        state = std::make_shared<AppState>();
        state->db = bench::build_catalog(folder, kItems);
        state->cache = new_app_cache(500);
        state->watcher = std::make_shared<WatcherState>();
        dispatcher = std::make_unique<Dispatcher>(state, nullptr, pool);
    }
    // This body runs before any member is destroyed, so pending tasks finish while the dispatcher
    // and the state still exist.
    ~Catalog() { pool.wait_idle(); }
};

// Built on the first call and shared by all the benchmarks here. Each one calls it ahead of its
// loop, which keeps the cost of writing the catalog out of the timings.
Catalog& catalog() {
    static Catalog c;
    return c;
}

void BM_get_items_dispatcher(benchmark::State& s) {
    auto& c = catalog();
    const Json args = Json::parse(
        R"({"filter":{"query":null,"folder_path":null,"media_type":null,"media_types":null,"extensions":null,)"
        R"("only_favorites":false,"only_with_metadata":false,"only_without_metadata":false,)"
        R"("sort_by":"date_desc","limit":100000,"offset":0}})");
    size_t bytes = 0;
    for (auto _ : s) {
        // A promise can be set only once, so each iteration needs its own. Waiting on its future
        // makes the measured time run until the callback has delivered the answer.
        std::promise<CommandAnswer> p;
        auto f = p.get_future();
        c.dispatcher->dispatch(CommandCall{"get_items", args, [&p](CommandAnswer a) { p.set_value(std::move(a)); }});
        CommandAnswer a = f.get();
        if (!a.ok) s.SkipWithError(a.text.c_str());
        bytes = a.text.size();
        benchmark::DoNotOptimize(a.text.data());
    }
    s.counters["answer_MB"] = double(bytes) / 1e6;
}

// The two halves of the command: the query to records, the records to text.
void BM_query_items_only(benchmark::State& s) {
    auto& c = catalog();
    SearchFilter f;
    f.sort_by = "date_desc";
    f.limit = kItems;
    for (auto _ : s) {
        // The records go out of scope inside the loop, so freeing them is part of the time.
        auto items = c.state->db->query_items(f);
        benchmark::DoNotOptimize(items.ok());
    }
}

void BM_write_items_only(benchmark::State& s) {
    auto& c = catalog();
    SearchFilter f;
    f.sort_by = "date_desc";
    f.limit = kItems;
    auto items = c.state->db->query_items(f);
    for (auto _ : s) {
        // A new string each time, so the growth of the buffer is measured along with the writing.
        std::string out;
        write_media_item_list_json(out, items.value());
        benchmark::DoNotOptimize(out.data());
    }
}

// SQLite alone: the same statement stepped through every row, no column read.
void BM_sqlite_step_only(benchmark::State& s) {
    auto& c = catalog();
    for (auto _ : s) {
        (void)c.state->db->with_connection([](sqlite3* db) -> Result<void> {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
            }
            sqlite3_finalize(st);
            return {};
        });
    }
}

// The shell's whole run: start, open, the SELECT, its output read to the end.
void run_shell(benchmark::State& s, const char* mode) {
    auto& c = catalog();
    const std::string db = (c.dir / "tessary.db").string();
    size_t bytes = 0;
    for (auto _ : s) {
        int out[2];
        // The close-on-exec flag keeps both pipe ends out of the shell. The copy that dup2 places
        // on descriptor 1 does not carry the flag and stays open as its standard output.
        if (pipe2(out, O_CLOEXEC) != 0) s.SkipWithError("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<std::string> argv_s = {"sqlite3", mode, "-readonly", db, kSelect};
        std::vector<char*> argv;
        // These pointers refer to the strings in argv_s, which must stay alive and unchanged until
        // the spawn. The list has to end with a null pointer.
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv.data(), environ) != 0) s.SkipWithError("spawn");
        posix_spawn_file_actions_destroy(&fa);
        // Without this the parent would still hold a write end, read would never report the end of
        // the output, and the loop below would hang.
        close(out[1]);
        static char buf[1 << 16];
        bytes = 0;
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) bytes += size_t(n);
        close(out[0]);
        int status;
        // Reaped only after the output is drained: waiting first would deadlock once the shell had
        // filled the pipe.
        waitpid(pid, &status, 0);
    }
    s.counters["output_MB"] = double(bytes) / 1e6;
}

void BM_sqlite3_shell_json(benchmark::State& s) { run_shell(s, "-json"); }
void BM_sqlite3_shell_list(benchmark::State& s) { run_shell(s, "-list"); }

}  // namespace

// Wall time, because the work may run on the pool's threads, which the benchmark thread's CPU time
// leaves out.
BENCHMARK(BM_get_items_dispatcher)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_query_items_only)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_write_items_only)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_sqlite_step_only)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_sqlite3_shell_json)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_sqlite3_shell_list)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_MAIN();
