// The gallery's "all items" request over a 100,000-item catalog, against the
// sqlite3 shell running the same SELECT on the same file, and full-text
// searches over it.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>

#include "db/sql_text.hpp"
#include "db_catalog.hpp"
#include "model/records_json.hpp"

namespace tessary::bench {
namespace {

constexpr size_t kItems = 100'000;

struct Catalog {
    BenchFolder folder;
    DatabasePtr db = build_catalog(folder, kItems);
};

Catalog& catalog() {
    static Catalog c;
    return c;
}

SearchFilter all_items() {
    SearchFilter f;
    f.sort_by = "date_desc";
    f.limit = 100'000;
    return f;
}

void BM_QueryAllToJson(benchmark::State& state) {
    auto& c = catalog();
    size_t bytes = 0;
    for (auto _ : state) {
        auto items = c.db->query_items(all_items());
        std::string out;
        out.reserve(items->size() * 400);
        write_media_item_list_json(out, *items);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows"] = kItems;
    state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_QueryAllToJson)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same SELECT through the sqlite3 shell, output read and discarded.
void shell_select(benchmark::State& state, const char* mode) {
    auto& c = catalog();
    const std::string select = std::string(sql_text::kQueryHeadSql) +
                               " ORDER BY created_at DESC, file_name DESC LIMIT 100000 OFFSET 0;";
    std::string sql_file = (c.folder.path() / "select.sql").string();
    if (FILE* f = std::fopen(sql_file.c_str(), "w")) {
        std::fputs(select.c_str(), f);
        std::fclose(f);
    }
    const std::string cmd = std::string("sqlite3 ") + mode + " '" + c.db->catalog_path().string() + "' < '" +
                            sql_file + "'";
    size_t bytes = 0;
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("sqlite3 shell not available");
            return;
        }
        bytes = 0;
        for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) bytes += n;
        if (pclose(p) != 0) {
            state.SkipWithError("sqlite3 shell failed");
            return;
        }
    }
    state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SqliteShellList(benchmark::State& state) { shell_select(state, "-list"); }
void BM_SqliteShellJson(benchmark::State& state) { shell_select(state, "-json"); }
BENCHMARK(BM_SqliteShellList)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SqliteShellJson)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// query_items with a search text: the full-text phrase OR the LIKE matches
// over prompts, tags, model names and file names.
void BM_QueryItemsSearch(benchmark::State& state) {
    auto& c = catalog();
    SearchFilter f = all_items();
    f.query = state.range(0) ? "cherry blossoms" : "token1234";
    f.limit = 500;
    size_t rows = 0;
    for (auto _ : state) rows = c.db->query_items(f)->size();
    state.counters["rows"] = static_cast<double>(rows);
}
// 0: a rare word (about 1% of prompts), 1: a common phrase.
BENCHMARK(BM_QueryItemsSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The full-text index alone: the phrase match the search starts from.
void BM_FtsMatch(benchmark::State& state) {
    auto& c = catalog();
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        (void)c.db->with_connection([&](sqlite3* db) -> Result<void> {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT item_id FROM items_fts WHERE items_fts MATCH ?1", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, state.range(0) ? "\"cherry blossoms\"" : "\"token1234\"", -1, SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW) ++rows;
            sqlite3_finalize(st);
            return {};
        });
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FtsMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessary::bench

BENCHMARK_MAIN();
