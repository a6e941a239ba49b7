#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "catalog_fixture.hpp"
#include "db/log_limits.hpp"
#include "db/read_connections.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::CatalogTest;
using testing::make_item;
using testing::make_meta;
using testing::TempFolder;
using testing::with_meta;

// A pool whose connections are empty shells, opened as `results` says
// (true: opens) in turn; counts the opens.
struct FakeOpens {
    std::vector<bool> results;
    std::atomic<size_t> calls{0};
    ReadConnections::Open open() {
        return [this]() -> Result<std::unique_ptr<ReadConnection>> {
            const size_t n = calls++;
            if (n < results.size() && !results[n]) return make_error("cannot open");
            return std::make_unique<ReadConnection>();
        };
    }
};

TEST(ReadConnectionPool, LendsEachConnectionToOneThreadAndWaitsAtItsCapacity) {
    FakeOpens opens;
    ReadConnections pool(opens.open(), 2);
    ReadConnection *first = nullptr, *second = nullptr;
    {
        auto a = pool.take();
        auto b = pool.take();
        ASSERT_TRUE(a && b);
        EXPECT_NE(&*a, &*b);
        first = &*a;
        second = &*b;
        auto third = std::async(std::launch::async, [&] { return &*pool.take(); });
        EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);  // both are lent
        { auto gone = std::move(a); }
        EXPECT_EQ(third.get(), first);  // the one given back, not a third
    }
    EXPECT_EQ(opens.calls.load(), 2u);
    EXPECT_EQ(pool.open_count(), 2u);
    // The connection given back last (b, as its lease ended) is lent first.
    EXPECT_EQ(&*pool.take(), second);
}

TEST(ReadConnectionPool, AFailedOpenIsNotTriedAgain) {
    FakeOpens none;
    none.results = {false};
    ReadConnections empty(none.open(), 4);
    EXPECT_FALSE(empty.take());
    EXPECT_FALSE(empty.take());  // the caller reads on the writer's connection
    EXPECT_EQ(none.calls.load(), 1u);

    // One opened, the second failed: the one open serves everybody.
    FakeOpens one;
    one.results = {true, false};
    ReadConnections pool(one.open(), 4);
    auto a = pool.take();
    ASSERT_TRUE(a);
    auto waiting = std::async(std::launch::async, [&] { return bool(pool.take()); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    { auto gone = std::move(a); }
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(one.calls.load(), 2u);
    EXPECT_EQ(pool.open_count(), 1u);
}

// Runs SQL on a raw connection; fails the test on an error.
void run_sql(sqlite3* c, const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
    sqlite3_free(err);
}

using Paths = std::vector<std::string>;

Paths paths_of(const Result<std::vector<MediaItem>>& items) {
    std::vector<std::string> out;
    if (items)
        for (const auto& it : *items) out.push_back(it.path);
    return out;
}

SearchFilter page(std::optional<std::string> query = std::nullopt) {
    SearchFilter f;
    f.query = std::move(query);
    f.limit = 100;
    return f;
}

// The catalog's writer sits inside an open write transaction, holding its
// lock: every read answers at once, from the last commit; once the write
// commits, the next reads see it.
TEST_F(CatalogTest, ReadsAnswerBesideAWriteInProgressFromTheLastCommit) {
    put({with_meta(make_item("/p/a.png", 2000), make_meta("red fox")), make_item("/p/q/b.png", 1000)});
    ASSERT_TRUE(db->add_watched_folder("/p").ok());

    std::promise<void> holding, release;
    std::atomic<bool> reads_waited{false};
    std::thread writer([&] {
        (void)db->with_connection([&](sqlite3* c) -> Result<void> {
            run_sql(c,
                    "BEGIN IMMEDIATE;"
                    "INSERT INTO items (id, path, file_name, directory, extension, media_type, file_size, "
                    "created_at, modified_at, has_metadata) VALUES ('id:/p/r/c.gif', '/p/r/c.gif', 'c.gif', "
                    "'/p/r', 'gif', 'image', 5, 3000, 3000, 1);"
                    "INSERT INTO metadata (item_id, tool_type, positive_prompt) VALUES ('id:/p/r/c.gif', "
                    "'comfyui', 'grey fox');"
                    "INSERT INTO watched_folders (path, added_at) VALUES ('/w', 9999999999);"
                    "UPDATE items SET is_favorite = 1;");
            holding.set_value();
            if (release.get_future().wait_for(30s) != std::future_status::ready) reads_waited = true;
            run_sql(c, "COMMIT");
            return {};
        });
    });
    holding.get_future().wait();

    auto expect_catalog = [&](bool committed) {
        SCOPED_TRACE(committed ? "after the commit" : "during the write");
        const Paths all = committed ? Paths({"/p/r/c.gif", "/p/a.png", "/p/q/b.png"}) : Paths({"/p/a.png", "/p/q/b.png"});
        const auto items = db->query_items(page());
        EXPECT_EQ(paths_of(items), all);
        ASSERT_TRUE(items && !items->empty());
        EXPECT_EQ(items->back().is_favorite, committed);
        EXPECT_EQ(paths_of(db->query_items(page("fox"))),
                  committed ? Paths({"/p/r/c.gif", "/p/a.png"}) : Paths({"/p/a.png"}));
        const auto json = db->query_items_json(page("c.gif"));
        ASSERT_TRUE(json);
        EXPECT_EQ(json->find("/p/r/c.gif") != std::string::npos, committed) << *json;
        EXPECT_EQ(db->read_metadata("id:/p/r/c.gif")->has_value(), committed);
        EXPECT_TRUE(db->read_metadata("id:/p/a.png")->has_value());
        std::vector<DirectoryCount> dirs = {{"/p", 1}, {"/p/q", 1}};
        if (committed) dirs.push_back({"/p/r", 1});
        EXPECT_EQ(*db->get_directory_counts(std::nullopt), dirs);
        EXPECT_EQ(*db->count_items_below("/p", {"/p/q", "/p/r"}), (std::vector<uint64_t>{1, committed ? 1u : 0u}));
        std::vector<ExtensionCount> exts = {{"png", 2}};
        if (committed) exts.push_back({"gif", 1});
        EXPECT_EQ(*db->count_extensions(std::nullopt), exts);
        EXPECT_EQ(*db->list_watched_folders(), committed ? Paths({"/p", "/w"}) : Paths({"/p"}));
        EXPECT_EQ(*db->has_item_path("/p/r/c.gif"), committed);
        EXPECT_TRUE(*db->has_item_path("/p/a.png"));
    };
    expect_catalog(false);
    release.set_value();
    writer.join();
    EXPECT_FALSE(reads_waited) << "the reads waited for the writer's lock";
    expect_catalog(true);
}

// Items with a word in common and a rare one, for comparing answers.
std::vector<MediaItem> mixed_items(size_t n) {
    std::vector<MediaItem> out;
    for (size_t i = 0; i < n; ++i) {
        MediaItem it = make_item("/m/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + (i % 3 ? ".png" : ".JPG"),
                                 int64_t(1000 + i / 2), 10 + i % 50);
        if (i % 4 != 3) it = with_meta(std::move(it), make_meta(i % 500 == 0 ? "rare heron" : "a duck on a lake"));
        out.push_back(std::move(it));
    }
    return out;
}

// A catalog read on the writer's connection (what one that cannot be read
// beside its writer does) waits for the writer's lock, and answers what the
// read connections answer, searches with the index included.
TEST(CatalogReads, OnTheWriterConnectionWaitForItsLockAndAnswerTheSame) {
    TempFolder folder;
    auto own = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
    ASSERT_TRUE(own->upsert_items_batch(mixed_items(2600)).ok());
    ASSERT_EQ(own->update_search_index(100000).value(), 0u);
    ASSERT_TRUE(own->add_watched_folder("/m").ok());
    auto shared = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual,
                                CatalogReads::writer_connection)
                      .value();

    struct Case {
        std::optional<std::string> query;
        std::string sort_by;
        uint64_t limit, offset;
    };
    const Case cases[] = {
        {std::nullopt, "date_desc", 500, 0},
        {std::nullopt, "name_asc", 100, 2500},
        {"duck", "date_desc", 100, 0},  // many candidates, picked out in index order
        {"duck", "date_asc", 50, 1500},  // deep among them: looked up by rowid
        {"duck", "name_asc", 100, 0},
        {"heron", "date_desc", 10, 0},  // few
        {"du", "date_desc", 100, 0},
        {"f12", "size_desc", 100, 0},
    };
    for (const Case& c : cases) {
        SearchFilter f = page(c.query);
        f.sort_by = c.sort_by;
        f.limit = c.limit;
        f.offset = c.offset;
        const auto a = own->query_items_json(f), b = shared->query_items_json(f);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b) << c.query.value_or("") << " " << c.sort_by;
        EXPECT_GT(a->size(), 2u) << c.query.value_or("") << " " << c.sort_by;
    }
    EXPECT_EQ(*own->count_extensions("/m"), *shared->count_extensions("/m"));
    EXPECT_EQ(*own->get_directory_counts("/m"), *shared->get_directory_counts("/m"));
    EXPECT_EQ(*own->read_metadata("id:/m/d0/f0.JPG"), *shared->read_metadata("id:/m/d0/f0.JPG"));

    std::promise<void> holding, release;
    std::thread writer([&] {
        (void)shared->with_connection([&](sqlite3*) -> Result<void> {
            holding.set_value();
            release.get_future().wait();
            return {};
        });
    });
    holding.get_future().wait();
    auto read = std::async(std::launch::async, [&] { return shared->list_watched_folders(); });
    EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    writer.join();
    EXPECT_EQ(*read.get(), std::vector<std::string>{"/m"});
}

// Searches running all the while see the same answer while the search
// index is created and filled, items that do not match are written, and
// the log is checkpointed: which the short reads never hold up.
TEST(CatalogReads, KeepAnsweringWhileTheIndexIsMadeAndTheLogTruncated) {
    TempFolder folder;
    auto db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
    ASSERT_TRUE(db->upsert_items_batch(mixed_items(3000)).ok());
    SearchFilter f = page("duck");
    f.limit = 5000;
    const std::string expected = db->query_items_json(f).value();

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, wrong{0};
    std::thread reader([&] {
        while (!stop) {
            const auto r = db->query_items_json(f);
            if (!r || *r != expected) ++wrong;
            ++reads;
        }
    });
    while (reads < 2) std::this_thread::yield();
    for (;;) {
        auto left = db->update_search_index(500);
        ASSERT_TRUE(left) << left.error();
        if (*left == 0) break;
    }
    for (int b = 0; b < 5; ++b) {
        std::vector<MediaItem> batch;
        for (int i = 0; i < 200; ++i)
            batch.push_back(with_meta(make_item("/n/" + std::to_string(b) + "_" + std::to_string(i) + ".png"),
                                      make_meta("a goose")));
        ASSERT_TRUE(db->upsert_items_batch(batch).ok());
    }
    const int before_checkpoint = reads;
    ASSERT_TRUE(db->checkpoint_wal().ok());
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "tessary.db-wal"), 0u);
    while (reads < before_checkpoint + 2) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
}

// A reader that reads without pause, each read a few milliseconds long
// and passing the read gate as the catalog's do, beside a writer that
// commits small writes: with SQLite's own checkpoints the log grows by
// every frame written, as some read always holds frames of it, and a
// restarting checkpoint would wait out its busy timeout; with the
// catalog's, the log starts over at its bound.
TEST(LogLimits, TheLogStartsOverWhileReadsKeepComing) {
    TempFolder folder;
    ReadGate gate;
    LogCheckpoints small{{8, 32}, &gate};
    uintmax_t frames[2] = {};
    for (const bool limited : {false, true}) {
        const auto file = folder.path() / (limited ? "limited.db" : "own.db");
        sqlite3* w = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &w), SQLITE_OK);
        sqlite3_busy_timeout(w, 5000);
        run_sql(w, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; CREATE TABLE t (x)");
        if (limited)
            limit_the_log(w, &small);
        else
            sqlite3_wal_autocheckpoint(w, small.limits.checkpoint_frames);
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            sqlite3* r = nullptr;
            sqlite3_open_v2(file.c_str(), &r, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_busy_timeout(r, 5000);
            while (!stop) {
                ReadGate::Pass pass(gate);
                run_sql(r, "BEGIN; SELECT count(*) FROM t");
                std::this_thread::sleep_for(5ms);
                run_sql(r, "COMMIT");
                ++reads;
            }
            sqlite3_close(r);
        });
        while (reads == 0) std::this_thread::yield();
        for (int i = 0; i < 600; ++i) run_sql(w, "INSERT INTO t VALUES (randomblob(3000))");
        stop = true;
        reader.join();
        frames[limited] = (std::filesystem::file_size(file.string() + "-wal") - 32) / (4096 + 24);
        sqlite3_close(w);
    }
    EXPECT_GT(frames[false], 300u);  // what the bound is for
    EXPECT_LE(frames[true], uintmax_t(small.limits.restart_frames) + 4);
}

// Sets or clears a file's immutable flag, which even root cannot write
// past; false where the file system or the process cannot.
bool set_immutable(const std::filesystem::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// Whether a read waits while the writer's lock is held.
bool read_waits_for_writer(Database& db) {
    std::promise<void> holding, release;
    std::thread writer([&] {
        (void)db.with_connection([&](sqlite3*) -> Result<void> {
            holding.set_value();
            release.get_future().wait();
            return {};
        });
    });
    holding.get_future().wait();
    auto read = std::async(std::launch::async, [&] { return db.count_extensions(std::nullopt); });
    const bool waited = read.wait_for(100ms) == std::future_status::timeout;
    release.set_value();
    writer.join();
    EXPECT_TRUE(read.get());
    return waited;
}

// A catalog file that cannot be written still answers every read: in
// write-ahead-log mode from the read connections, in the older journal
// mode (which the writer cannot change now) on the writer's connection,
// where a reader's lock could not hold the writer up.
TEST(CatalogReads, AReadOnlyCatalogAnswersInEitherJournalMode) {
    for (const bool wal : {true, false}) {
        SCOPED_TRACE(wal ? "write-ahead log" : "rollback journal");
        TempFolder folder;
        const auto file = folder.path() / "tessary.db";
        {
            auto db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
            ASSERT_TRUE(db->upsert_items_batch(mixed_items(40)).ok());
            ASSERT_EQ(db->update_search_index(100).value(), 0u);
            ASSERT_TRUE(db->checkpoint_wal().ok());
        }
        if (!wal) {
            sqlite3* c = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &c), SQLITE_OK);
            run_sql(c, "PRAGMA journal_mode=DELETE");
            sqlite3_close(c);
        }
        if (!set_immutable(file, true)) GTEST_SKIP() << "files cannot be made immutable here";
        struct Unset {
            std::filesystem::path f;
            ~Unset() { set_immutable(f, false); }
        } unset{file};

        auto db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
        EXPECT_EQ(read_waits_for_writer(*db), !wal);
        SearchFilter f = page("duck");
        EXPECT_EQ(db->query_items(f)->size(), 29u);  // item 0 has the rare word
        EXPECT_EQ(db->query_items(page())->size(), 40u);
        EXPECT_EQ(db->count_extensions(std::nullopt)->size(), 2u);
        EXPECT_FALSE(db->set_favorite("id:/m/d0/f0.JPG", true).ok());
    }
}

}  // namespace
}  // namespace tessary
