#include <gtest/gtest.h>

#include "catalog_fixture.hpp"

namespace tessary {
namespace {

using testing::make_item;
using testing::make_meta;
using testing::with_meta;

using BatchTest = testing::CatalogTest;

TEST_F(BatchTest, StoresItemsMetadataAndFullTextRows) {
    GenerationMetadata m;
    m.tool_type = "sdwebui";
    m.negative_prompt = "blurry";
    m.loras = {{"x", 1.0f}};
    m.cfg_scale = 0.8f;
    m.seed = -1;
    m.steps = 30;
    m.tags = {"a", "b c"};
    MediaItem it = with_meta(make_item("/p/a.png"), m);
    it.width = 64;
    put({it, it});  // twice in one batch: still one row each
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM metadata"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items_fts"), "1");
    EXPECT_EQ(scalar("SELECT loras_json || ' ' || tags_json || ' ' || cfg_scale || ' ' || seed || ' ' || "
                     "quote(positive_prompt) FROM metadata"),
              R"([{"name":"x","weight":1.0}] ["a","b c"] 0.800000011920929 -1 NULL)");
    EXPECT_EQ(scalar("SELECT '[' || item_id || '|' || file_name || '|' || positive_prompt || '|' || "
                     "negative_prompt || '|' || model_name || '|' || tags || ']' FROM items_fts"),
              "[id:/p/a.png|a.png||blurry||a b c]");

    // No LoRAs and no tags.
    put({with_meta(make_item("/p/b.png"), make_meta("p"))});
    EXPECT_EQ(scalar("SELECT loras_json || tags_json FROM metadata WHERE item_id = 'id:/p/b.png'"), "[][]");
    EXPECT_EQ(scalar("SELECT quote(tags) FROM items_fts WHERE item_id = 'id:/p/b.png'"), "''");
    EXPECT_TRUE(db->upsert_items_batch({}).ok());
}

TEST_F(BatchTest, RewriteNeverTakesAnotherItemsFullTextRow) {
    put({with_meta(make_item("/p/a.png"), make_meta("apple")), with_meta(make_item("/p/b.png"), make_meta("bee"))});
    // As after a renumbering of rowids: b's row sits at a's rowid.
    exec("DELETE FROM items_fts");
    exec("INSERT INTO items_fts (rowid, item_id, file_name, positive_prompt, negative_prompt, model_name, tags) "
         "VALUES ((SELECT rowid FROM items WHERE id = 'id:/p/a.png'), 'id:/p/b.png', 'b.png', 'bee', '', '', '')");
    put({with_meta(make_item("/p/a.png"), make_meta("apricot"))});
    EXPECT_EQ(column("SELECT item_id || ':' || positive_prompt FROM items_fts"),
              std::vector<std::string>{"id:/p/b.png:bee"});
    EXPECT_EQ(scalar("SELECT positive_prompt FROM metadata WHERE item_id = 'id:/p/a.png'"), "apricot");
}

// A new item's full-text row goes in under its rowid without a search for
// an older one; a row left under that rowid by the same item id is still
// replaced, one of another item still kept, as before.
TEST_F(BatchTest, NewItemsReplaceALeftoverFullTextRowOfTheirOwnOnly) {
    put({with_meta(make_item("/p/a.png"), make_meta("apple")), with_meta(make_item("/p/b.png"), make_meta("bee"))});
    // The item rows go and their full-text rows stay behind; the next new
    // rows take the same rowids.
    exec("DELETE FROM metadata");
    exec("DELETE FROM items");
    put({with_meta(make_item("/p/a.png"), make_meta("apricot")), with_meta(make_item("/p/c.png"), make_meta("cat"))});
    EXPECT_EQ(column("SELECT f.item_id || ':' || f.positive_prompt || ':' || (i.id IS NOT NULL) FROM items_fts f "
                     "LEFT JOIN items i ON i.rowid = f.rowid ORDER BY f.rowid"),
              (std::vector<std::string>{"id:/p/a.png:apricot:1", "id:/p/b.png:bee:1"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM metadata"), "2");
}

TEST_F(BatchTest, UpdateByPathKeepsWhatTheUserSet) {
    MediaItem first = with_meta(make_item("/p/a.png", 100, 10), make_meta("old prompt"));
    put({first});
    ASSERT_TRUE(db->set_favorite(first.id, true).ok());

    MediaItem again = make_item("/p/a.png", 999, 20);  // no metadata this time
    again.id = "other-id";
    again.modified_at = 555;
    put({again});
    EXPECT_EQ(scalar("SELECT id || ' ' || created_at || ' ' || is_favorite || ' ' || file_size || ' ' || "
                     "modified_at || ' ' || has_metadata FROM items"),
              "id:/p/a.png 100 1 20 555 0");
    // The earlier metadata and full-text rows stay.
    EXPECT_EQ(scalar("SELECT positive_prompt FROM metadata"), "old prompt");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items_fts"), "1");

    // Case and slash variants are other rows.
    put({make_item("/p/A.png"), make_item("/p\\a.png")});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "3");
}

TEST_F(BatchTest, OneFailingItemIsDroppedWithItsRows) {
    MediaItem a = with_meta(make_item("/p/a.png"), make_meta("alpha"));
    MediaItem clash = with_meta(make_item("/p/b.png"), make_meta("clash"));
    clash.id = a.id;  // same identifier, another path: the insert fails
    MediaItem c = with_meta(make_item("/p/c.png"), make_meta("gamma"));
    put({a, clash, c});
    EXPECT_EQ(column("SELECT path FROM items ORDER BY path"), (std::vector<std::string>{"/p/a.png", "/p/c.png"}));
    // The failed item's metadata and full-text rows do not land on a's id.
    EXPECT_EQ(scalar("SELECT positive_prompt FROM metadata WHERE item_id = 'id:/p/a.png'"), "alpha");
    EXPECT_EQ(column("SELECT positive_prompt FROM items_fts ORDER BY item_id"),
              (std::vector<std::string>{"alpha", "gamma"}));

    exec("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.file_name = 'bad.png' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    put({make_item("/q/x.png"), make_item("/q/bad.png"), make_item("/q/y.png")});
    EXPECT_EQ(column("SELECT path FROM items WHERE directory = '/q' ORDER BY path"),
              (std::vector<std::string>{"/q/x.png", "/q/y.png"}));
}

TEST_F(BatchTest, TransactionEndedUnderTheBatchFailsItWhole) {
    exec("CREATE TRIGGER undo BEFORE INSERT ON items WHEN NEW.file_name = 'bad.png' "
         "BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END");
    auto r = db->upsert_items_batch({make_item("/q/x.png"), make_item("/q/bad.png"), make_item("/q/y.png")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "rolled back");
    // Nothing of the batch: neither before nor after the failing item.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "0");
    put({make_item("/q/z.png")});  // the connection is usable again
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "1");
}

TEST_F(BatchTest, LockedOrFullCatalogFailsTheBatchAtOnce) {
    exec("PRAGMA busy_timeout = 50");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "tessary.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<MediaItem> batch;
    for (int i = 0; i < 50; ++i) batch.push_back(make_item("/b/" + std::to_string(i) + ".png"));
    auto busy = db->upsert_items_batch(batch);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error(), "database is locked");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "0");
    put(batch);

    // A page limit stands in for a full disk.
    exec("PRAGMA max_page_count = " + scalar("PRAGMA page_count"));
    std::vector<MediaItem> big;
    for (int i = 0; i < 500; ++i)
        big.push_back(with_meta(make_item("/f/" + std::to_string(i) + ".png"), make_meta(std::string(500, 'x'))));
    auto full = db->upsert_items_batch(big);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), "database or disk is full");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items WHERE directory = '/f'"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "50");
}

TEST_F(BatchTest, StatementThatCannotBePreparedWritesNothing) {
    exec("DROP TABLE metadata");
    exec("CREATE TABLE metadata (item_id TEXT PRIMARY KEY, tool_type TEXT)");
    auto r = db->upsert_items_batch({make_item("/p/a.png")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "table metadata has no column named positive_prompt");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM items"), "0");
}

}  // namespace
}  // namespace tessary
