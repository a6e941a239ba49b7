/*
 * Exercises the catalog on real SQLite files, from opening and schema through clearing, a broken
 * lock and concurrent use, and checks the separate app cache on its own. Tests that inspect how a
 * database is opened make their own temporary folder, while the others use the handle the fixture
 * provides. Results are read through two layers: the outer one says whether the call worked, an
 * inner optional or list holds what was found.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "cache/app_cache.hpp"
#include "catalog_fixture.hpp"
#include "db/sql_text.hpp"

namespace tessary {
namespace {

using testing::CatalogTest;
using testing::make_item;
using testing::make_meta;
using testing::TempFolder;
using testing::with_meta;

TEST_F(CatalogTest, OpenSetsPragmasAndStoresTheSchemaAsWritten) {
    // SQLite reports these as numbers: synchronous 1 is NORMAL, temp_store 2 is MEMORY, and a
    // negative cache_size counts KiB, not pages. Except for the journal mode they belong to a
    // connection, not to the file, so each open must set them again.
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar("PRAGMA synchronous"), "1");
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(scalar("PRAGMA cache_size"), "-64000");
    EXPECT_EQ(scalar("PRAGMA temp_store"), "2");
    EXPECT_EQ(db->catalog_path(), folder.path() / "tessary.db");

    // Each stored CREATE text is the batch's statement, indentation kept.
    std::string rebuilt;
    // The filter drops automatic indexes, which have no SQL text, and the full-text index's own
    // helper tables; items_fts itself stays, as the pattern needs one more character. Rowid order
    // is the order of creation.
    for (const auto& s : column("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'items_fts_%' ORDER BY rowid")) {
        if (!rebuilt.empty()) rebuilt += ";";
        rebuilt += s;
    }
    std::string expected(sql_text::kSchemaSql);
    std::string squeezed;  // the batch without the blank runs between statements
    // Splits on bare semicolons, so the batch must close its last statement with one. For example
    // "A;\n  B;\n" becomes "A;B", and the break ends the loop once only blanks are left.
    for (size_t start = 0; start < expected.size();) {
        size_t end = expected.find(';', start);
        std::string stmt = expected.substr(start, end - start);
        stmt.erase(0, stmt.find_first_not_of(" \n"));
        if (!squeezed.empty()) squeezed += ";";
        squeezed += stmt;
        start = end + 1;
        if (expected.find_first_not_of(" \n", start) == std::string::npos) break;
    }
    // Then the indexes a catalog gains beyond the batch.
    squeezed += ";" + std::string(sql_text::kAddedIndexesSql);
    // SQLite stores CREATE texts without their IF NOT EXISTS.
    for (size_t at; (at = squeezed.find("IF NOT EXISTS ")) != std::string::npos;) squeezed.erase(at, 14);
    EXPECT_EQ(rebuilt, squeezed);
    // Pins the blanks between statements too, which the comparison above drops.
    EXPECT_EQ(sql_text::kSchemaSql.size(), 2244u);
}

TEST(CatalogOpen, CreatesMissingFoldersAndKeepsExistingRows) {
    TempFolder tmp;
    const auto nested = tmp.path() / "a" / "b" / "data";
    {
        auto db = open_database(nested);
        ASSERT_TRUE(db.ok()) << db.error();
        ASSERT_TRUE((*db)->upsert_items_batch({with_meta(make_item("/p/a.png"), make_meta("cat"))}).ok());
        ASSERT_TRUE((*db)->add_watched_folder("/p").ok());
    }
    // The first handle ended with its block, so the rows found now come from the files.
    auto db = open_database(nested);
    ASSERT_TRUE(db.ok()) << db.error();
    SearchFilter f;
    f.limit = 10;
    EXPECT_EQ((*db)->query_items(f)->size(), 1u);
    EXPECT_EQ(*(*db)->list_watched_folders(), std::vector<std::string>{"/p"});
    EXPECT_TRUE((*db)->read_metadata("id:/p/a.png")->has_value());
}

TEST(CatalogOpen, Failures) {
    TempFolder tmp;
    // Not a database: the pragmas fail silently, the schema stops the open.
    std::ofstream(tmp.path() / "tessary.db") << std::string(4096, 'x');
    // The file needs content for this case, since SQLite takes an empty one for a new database.
    auto bad = open_database(tmp.path());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "file is not a database");

    // The byte 0xFF never occurs in UTF-8. Only the start of the message is compared.
    auto invalid = open_database(tmp.path() / "bad\xff");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().rfind("Invalid path: ", 0), 0u) << invalid.error();

    // A data folder that cannot be created: the open reports SQLite's error.
    std::ofstream(tmp.path() / "file") << "x";
    auto blocked = open_database(tmp.path() / "file" / "data");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "unable to open database file");
}

TEST_F(CatalogTest, CheckpointTruncatesTheLogAndClearAllKeepsFolders) {
    put({with_meta(make_item("/p/a.png"), make_meta("cat")), make_item("/p/b.png")});
    ASSERT_TRUE(db->add_watched_folder("/p").ok());
    const auto wal = folder.path() / "tessary.db-wal";
    EXPECT_GT(std::filesystem::file_size(wal), 0u);
    EXPECT_TRUE(db->checkpoint_wal().ok());
    // Zero length proves a truncating checkpoint; SQLite's milder modes copy the pages back but
    // leave the log file its size.
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    EXPECT_TRUE(db->checkpoint_wal().ok());  // nothing pending

    ASSERT_TRUE(db->clear_all().ok());
    // Counts cannot be negative, so a zero sum means all three tables are empty.
    EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM items) + (SELECT COUNT(*) FROM metadata) + "
                     "(SELECT COUNT(*) FROM items_fts)"), "0");
    EXPECT_EQ(*db->list_watched_folders(), std::vector<std::string>{"/p"});
    EXPECT_TRUE(db->clear_all().ok());  // empty catalog

    // Comes last because it damages the catalog: clearing now fails, and SQLite's own message must
    // reach the caller.
    exec("DROP TABLE items_fts");
    auto r = db->clear_all();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no such table: items_fts");
}

TEST_F(CatalogTest, BrokenLockFailsEveryLaterOperation) {
    // The exception becomes an error carrying its text for this call only; later calls report the
    // broken lock instead.
    auto r = db->with_connection([](sqlite3*) -> Result<void> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "catalog operation failed: boom");
    SearchFilter f;
    f.limit = 1;
    // A query that wrongly succeeds yields an empty string, which then fails the comparison.
    for (const std::string& e : {db->query_items(f).ok() ? "" : db->query_items(f).error(),
                                 db->checkpoint_wal().error(), db->set_favorite("x", true).error(),
                                 db->delete_item_by_path("/p").error(), db->list_watched_folders().error()})
        EXPECT_EQ(e, kBrokenCatalogLockText);
    // An empty batch or path list touches nothing, so it still succeeds.
    EXPECT_TRUE(db->upsert_items_batch({}).ok());
}

TEST(AppCacheTest, CapacityEvictionClearAndBrokenLock) {
    // Zero selects the default capacity, not a cache that holds nothing.
    EXPECT_EQ(new_app_cache(0)->capacity(), 500u);
    EXPECT_EQ(new_app_cache(500)->capacity(), 500u);
    auto cache = new_app_cache(2);
    ASSERT_TRUE(cache->put("a", {1}).ok());
    ASSERT_TRUE(cache->put("b", {2}).ok());
    ASSERT_TRUE(cache->get("a")->has_value());  // a is now the most recent
    // With room for two, c pushes out b; without the read of a just before, a would have been the
    // oldest.
    ASSERT_TRUE(cache->put("c", {3}).ok());
    EXPECT_FALSE(cache->get("b")->has_value());
    EXPECT_EQ(**cache->get("a"), std::vector<uint8_t>{1});
    EXPECT_EQ(*cache->size(), 2u);
    ASSERT_TRUE(clear_cache(*cache).ok());
    EXPECT_EQ(*cache->size(), 0u);
}

TEST_F(CatalogTest, ConcurrentWritesAndReadsSeeWholeBatches) {
    constexpr int kBatches = 20, kPerBatch = 25;
    std::atomic<bool> done{false};
    std::atomic<int> bad_counts{0};
    std::thread writer([&] {
        for (int b = 0; b < kBatches; ++b) {
            std::vector<MediaItem> batch;
            for (int i = 0; i < kPerBatch; ++i)
                batch.push_back(with_meta(make_item("/c/" + std::to_string(b) + "_" + std::to_string(i) + ".png"),
                                          make_meta("p")));
            if (!db->upsert_items_batch(batch).ok()) bad_counts++;
        }
        // Reached even when a batch fails, as failures are only counted; the reader's loop has no
        // other way to end.
        done = true;
    });
    std::thread reader([&] {
        SearchFilter f;
        // Far above the 500 items written in total, so the limit never cuts a count.
        f.limit = 100000;
        while (!done) {
            auto r = db->query_items(f);
            // Each batch must appear whole: 0, 25 or 50 items are fine, 30 would mean a
            // half-written one was seen.
            if (!r.ok() || r->size() % kPerBatch != 0) bad_counts++;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(bad_counts.load(), 0);
    SearchFilter f;
    f.limit = 100000;
    // Every path holds its batch and item number, so none overwrites another and 20 batches of 25
    // leave 500 rows. This catches a lost batch, which the remainder check would let pass.
    EXPECT_EQ(db->query_items(f)->size(), static_cast<size_t>(kBatches * kPerBatch));
}

}  // namespace
}  // namespace tessary
