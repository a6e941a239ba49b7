#include <gtest/gtest.h>

#include <algorithm>

#include "watcher/batch_collector.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {
namespace {

using Clock = BatchCollector::Clock;
using std::chrono::milliseconds;

MediaItem item(const std::string& path, uint64_t size = 1) {
    MediaItem m;
    m.path = path;
    m.file_size = size;
    return m;
}

SyncMessage added(const std::string& path, bool lib = true, bool temp = false, uint64_t size = 1) {
    return SyncItem{item(path, size), lib, temp};
}
SyncMessage removed(const std::string& path, bool lib = true) { return SyncRemoved{path, lib, false, {}}; }

// The thresholds the cases count against, set here rather than taken from
// the defaults.
WatcherTiming collector_timing() {
    WatcherTiming t;
    t.batch_max_pending = 250;
    t.batch_quiet = milliseconds(600);
    t.batch_max_age = milliseconds(1500);
    t.retry_max_items = 20000;
    return t;
}

struct Collector {
    WatcherTiming timing = collector_timing();
    BatchCollector batch{timing};
    Clock::time_point t0 = Clock::now();
    Clock::time_point at(int ms) const { return t0 + milliseconds(ms); }
};

TEST(BatchCollector, QuietAndAgeThresholdsAreInclusive) {
    Collector c;
    c.batch.add(added("/p/a.png"), c.at(0));
    EXPECT_FALSE(c.batch.due(c.at(599)));
    EXPECT_TRUE(c.batch.due(c.at(600)));

    // A message every 500 ms keeps it from going quiet; age ends it.
    Collector s;
    s.batch.add(added("/p/a.png"), s.at(0));
    s.batch.add(added("/p/b.png"), s.at(500));
    s.batch.add(added("/p/c.png"), s.at(1000));
    EXPECT_FALSE(s.batch.due(s.at(1499)));
    EXPECT_TRUE(s.batch.due(s.at(1500)));
    s.batch.take();
    EXPECT_FALSE(s.batch.due(s.at(5000)));  // nothing pending, clocks reset
    s.batch.add(added("/p/d.png"), s.at(5000));
    EXPECT_FALSE(s.batch.due(s.at(5599)));
}

TEST(BatchCollector, FlushesAtTheTwoHundredFiftiethEntry) {
    Collector c;
    for (int i = 0; i < 249; ++i) c.batch.add(added("/p/" + std::to_string(i)), c.at(0));
    EXPECT_FALSE(c.batch.due(c.at(0)));
    c.batch.add(removed("/p/gone"), c.at(0));  // removals count too
    EXPECT_TRUE(c.batch.due(c.at(0)));
    // Repeats of one path are one entry.
    Collector r;
    for (int i = 0; i < 300; ++i) r.batch.add(added("/p/same"), r.at(0));
    EXPECT_EQ(r.batch.pending(), 1u);
}

TEST(BatchCollector, ItemAndRemovalOfOnePathCancel) {
    Collector c;
    c.batch.add(added("/p/a.png", true, false, 1), c.at(0));
    c.batch.add(added("/p/a.png", true, false, 3), c.at(10));  // the later record wins
    c.batch.add(added("/p/b.png"), c.at(20));
    c.batch.add(removed("/p/b.png"), c.at(30));  // created then deleted: only deleted
    c.batch.add(removed("/p/c.png"), c.at(40));
    c.batch.add(added("/p/c.png"), c.at(50));  // deleted then created: only created
    BatchFlush f = c.batch.take();
    std::vector<std::string> created;
    for (auto& m : f.to_store) created.push_back(m.path);
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, (std::vector<std::string>{"/p/a.png", "/p/c.png"}));
    for (auto& m : f.to_store)
        if (m.path == "/p/a.png") {
            EXPECT_EQ(m.file_size, 3u);
        }
    EXPECT_EQ(f.library_keys, std::vector<std::string>{"/p/b.png"});
    EXPECT_EQ(f.to_delete, std::vector<std::string>{"/p/b.png"});
}

TEST(BatchCollector, OnlyLibraryChangesReachTheCatalog) {
    Collector c;
    c.batch.add(added("/lib/a.png", true, true), c.at(0));  // in both: stored and reported once
    c.batch.add(added("/tmp/b.png", false, true), c.at(0));
    c.batch.add(removed("/tmp/c.png", false), c.at(0));
    c.batch.add(removed("/lib/d.png/", true), c.at(0));
    c.batch.add(removed("/lib/d.png", false), c.at(0));  // keeps the earlier library mark
    BatchFlush f = c.batch.take();
    ASSERT_EQ(f.to_store.size(), 1u);
    EXPECT_EQ(f.to_store[0].path, "/lib/a.png");
    ASSERT_EQ(f.temp_items.size(), 1u);
    EXPECT_EQ(f.temp_items[0].path, "/tmp/b.png");
    EXPECT_EQ(f.library_keys, std::vector<std::string>{"/lib/d.png"});
    EXPECT_EQ(f.temp_keys, std::vector<std::string>{"/tmp/c.png"});
    // Rows are deleted by the text the watcher reported, not by the key.
    EXPECT_EQ(f.to_delete, std::vector<std::string>{"/lib/d.png/"});
}

TEST(BatchCollector, ARefusedBatchComesBackAheadOfNewerChangesAndHoldsABoundedNumber) {
    Collector c;
    c.timing.retry_max_items = 3;
    BatchCollector batch(c.timing);
    batch.add(added("/lib/a.png", true, false, 1), c.at(0));
    batch.add(removed("/lib/gone.png"), c.at(0));
    batch.add(SyncRemoved{"/lib/old", true, true, "/lib/new"}, c.at(0));
    BatchFlush refused = batch.take();
    ASSERT_EQ(refused.moves.size(), 1u);
    batch.restore(std::move(refused), c.at(500));
    EXPECT_FALSE(batch.due(c.at(499)));  // the pause counts, not the quiet time
    EXPECT_TRUE(batch.due(c.at(500)));

    // Newer changes merge in: a later record of a kept path wins, a path
    // kept as removed and made again is an item.
    batch.add(added("/lib/a.png", true, false, 2), c.at(100));
    batch.add(added("/lib/gone.png"), c.at(100));
    batch.add(added("/lib/c.png"), c.at(100));  // the third item held
    batch.add(added("/lib/d.png"), c.at(100));  // past the bound: dropped
    EXPECT_EQ(batch.take_dropped(), 1u);
    BatchFlush f = batch.take();
    std::vector<std::string> stored;
    for (auto& m : f.to_store) {
        stored.push_back(m.path);
        if (m.path == "/lib/a.png") {
            EXPECT_EQ(m.file_size, 2u);
        }
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"/lib/a.png", "/lib/c.png", "/lib/gone.png"}));
    EXPECT_EQ(f.folders_to_delete, std::vector<std::string>{"/lib/old"});
    EXPECT_TRUE(f.to_delete.empty());
    ASSERT_EQ(f.moves.size(), 1u);
    EXPECT_EQ(f.moves[0].to, "/lib/new");
    batch.release();
    for (int i = 0; i < 5; ++i) batch.add(added("/lib/x" + std::to_string(i)), c.at(200));
    EXPECT_EQ(batch.take_dropped(), 0u);  // no bound once released
}

TEST(BatchCollector, AFolderRemovalTakesThePendingItemsBelowIt) {
    Collector c;
    c.batch.add(added("/lib/dir/a.png"), c.at(0));
    c.batch.add(added("/lib/dirx/b.png"), c.at(0));
    c.batch.add(SyncRemoved{"/lib/dir", true, true, {}}, c.at(10));
    c.batch.add(added("/lib/dir/c.png"), c.at(20));  // made again after the removal
    BatchFlush f = c.batch.take();
    std::vector<std::string> stored;
    for (auto& m : f.to_store) stored.push_back(m.path);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"/lib/dir/c.png", "/lib/dirx/b.png"}));
    EXPECT_EQ(f.folders_to_delete, std::vector<std::string>{"/lib/dir"});
}

TEST(BatchCollector, PayloadHoldsCreatedThenDeleted) {
    EXPECT_EQ(batch_sync_payload({}, {"/p/a.png"}), "{\"created\":[],\"deleted\":[\"/p/a.png\"]}");
    const std::string with_item = batch_sync_payload({item("/p/b.png")}, {});
    EXPECT_EQ(with_item.rfind("{\"created\":[{", 0), 0u);
    EXPECT_NE(with_item.find("\"metadata\":null"), std::string::npos);
}

}  // namespace
}  // namespace tessary
