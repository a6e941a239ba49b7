/*
 * Checks how the catalog removes items by one path, by a list of paths and by watched folder,
 * first with the fixture's own catalog and then with one opened under the folded path rule. Each
 * test stores items, removes some, and reads the surviving paths back with plain SQL instead of
 * through the catalog's own queries. Counts of the metadata and full-text tables show whether the
 * rows belonging to an item went with it.
 */
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"

namespace tessary {
namespace {

using testing::make_item;
using testing::make_meta;
using testing::with_meta;
using Paths = std::vector<std::string>;

class RemovalTest : public testing::CatalogTest {
protected:
    Paths paths() { return column("SELECT path FROM items ORDER BY path"); }
    // Gives the metadata count, then the full-text count, as in "2 2". Since put_paths gives every
    // item metadata, both should equal the number of items left.
    std::string side_rows() {
        return scalar("SELECT (SELECT COUNT(*) FROM metadata) || ' ' || (SELECT COUNT(*) FROM items_fts)");
    }
    // Items with metadata, stored under the exact texts given.
    void put_paths(const Paths& ps) {
        std::vector<MediaItem> items;
        for (const auto& p : ps) items.push_back(with_meta(make_item(p), make_meta("m")));
        put(items);
    }
};

TEST_F(RemovalTest, SinglePathMatchesTheExactText) {
    put_paths({"/p/a.png", "/p/A.png", "/p\\a.png"});
    ASSERT_TRUE(db->set_favorite("id:/p/A.png", true).ok());
    ASSERT_TRUE(db->delete_item_by_path("/p/a.png").ok());
    // The case variant keeps its row and its favourite mark; "\" is a name character.
    EXPECT_EQ(paths(), (Paths{"/p/A.png", "/p\\a.png"}));
    EXPECT_EQ(scalar("SELECT is_favorite FROM items WHERE path = '/p/A.png'"), "1");
    EXPECT_EQ(side_rows(), "2 2");
    ASSERT_TRUE(db->delete_item_by_path("/nowhere.png").ok());
    EXPECT_EQ(paths().size(), 2u);
}

TEST_F(RemovalTest, PathListCountsRowsInOneTransaction) {
    put_paths({"/p/a.png", "/p/b.png", "/p/c.png", "/p/B.png"});
    EXPECT_EQ(*db->delete_items_by_paths({}), 0u);
    // The repeated path finds its row already gone and the unknown one finds none, so the count is
    // 1 + 0 + 0: rows removed, not paths given.
    EXPECT_EQ(*db->delete_items_by_paths({"/p/a.png", "/p/a.png", "/p/none.png"}), 1u);
    EXPECT_EQ(paths(), (Paths{"/p/B.png", "/p/b.png", "/p/c.png"}));
    EXPECT_EQ(side_rows(), "3 3");

    // The items delete fails at the third path: nothing of the list goes.
    exec("CREATE TRIGGER keep BEFORE DELETE ON items WHEN OLD.path = '/p/c.png' "
         "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The first two paths could be deleted before the trigger aborts on the third, so finding all
    // three rows afterwards shows a rollback.
    auto r = db->delete_items_by_paths({"/p/b.png", "/p/B.png", "/p/c.png"});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "kept");
    EXPECT_EQ(paths(), (Paths{"/p/B.png", "/p/b.png", "/p/c.png"}));
    EXPECT_EQ(side_rows(), "3 3");
}

TEST_F(RemovalTest, FoldedRuleTriesBothSlashFormsAndAsciiCase) {
    db = open(platform::PathRule::folded);
    put_paths({"C:\\x\\a.png", "C:\\x\\b.png", "C:/x/b.png", "D:\\\xC3\x84rger\\a.png"});
    // Differs from the stored text in both slashes and letter case, yet takes the row: 4 paths
    // become 3.
    ASSERT_TRUE(db->delete_item_by_path("C:/X/A.PNG").ok());
    EXPECT_EQ(paths().size(), 3u);
    // Both slash forms stored: one call removes one of them.
    ASSERT_TRUE(db->delete_item_by_path("C:\\x\\b.png").ok());
    EXPECT_EQ(paths().size(), 2u);
    put_paths({"C:\\x\\b.png"});
    // Unlike the single-path call, the list removal takes both slash forms, so one path given can
    // count as 2.
    EXPECT_EQ(*db->delete_items_by_paths({"c:/x/B.png"}), 2u);
    // lower() folds ASCII only.
    ASSERT_TRUE(db->delete_item_by_path("D:\\\xC3\xA4rger\\a.png").ok());
    EXPECT_EQ(*db->delete_items_by_paths({"D:/\xC3\xA4rger/a.png"}), 0u);
    EXPECT_EQ(paths(), Paths{"D:\\\xC3\x84rger\\a.png"});
}

TEST_F(RemovalTest, WatchedFolderTakesOnlyItselfAndBelow) {
    // Near misses for each folder: a longer name (yz), a sibling file (y.png), another case (Y),
    // and names that "_" or "%" would match as LIKE wildcards. The three removals take 2 + 1 + 1
    // of the ten items.
    put_paths({"/x/y/a.png", "/x/y/z/b.png", "/x/yz/c.png", "/x/y.png", "/x/Y/d.png",
               "/x/a_b/e.png", "/x/aXb/f.png", "/x/100%/g.png", "/x/100abc/h.png", "/other/i.png"});
    for (const char* f : {"/x/y", "/x/a_b", "/x/100%", "/other"}) ASSERT_TRUE(db->add_watched_folder(f).ok());

    // With false only the watched entry goes; the item below /other stays.
    ASSERT_TRUE(db->delete_watched_folder("/other", false).ok());
    EXPECT_EQ(*db->list_watched_folders(), (Paths{"/x/y", "/x/a_b", "/x/100%"}));
    EXPECT_EQ(paths().size(), 10u);

    ASSERT_TRUE(db->delete_watched_folder("/x/y", true).ok());
    ASSERT_TRUE(db->delete_watched_folder("/x/a_b", true).ok());
    ASSERT_TRUE(db->delete_watched_folder("/x/100%", true).ok());
    EXPECT_EQ(paths(), (Paths{"/other/i.png", "/x/100abc/h.png", "/x/Y/d.png", "/x/aXb/f.png",
                              "/x/y.png", "/x/yz/c.png"}));
    EXPECT_EQ(side_rows(), "6 6");
    EXPECT_TRUE(db->list_watched_folders()->empty());
}

TEST_F(RemovalTest, WatchedFolderEdgeTexts) {
    put_paths({"/x/y/a.png", "/x/y/z/b.png", "/r.png"});
    ASSERT_TRUE(db->add_watched_folder("/x/y").ok());
    // The row comparison is exact, the item removal trims the separator.
    ASSERT_TRUE(db->delete_watched_folder("/x/y/", true).ok());
    EXPECT_EQ(*db->list_watched_folders(), Paths{"/x/y"});
    EXPECT_EQ(paths(), Paths{"/r.png"});

    // Empty or only separators: no item goes.
    for (const char* f : {"", "/", "//"}) {
        ASSERT_TRUE(db->add_watched_folder(f).ok());
        ASSERT_TRUE(db->delete_watched_folder(f, true).ok());
        EXPECT_EQ(paths(), Paths{"/r.png"}) << f;
    }
    EXPECT_EQ(*db->list_watched_folders(), Paths{"/x/y"});
}

TEST_F(RemovalTest, FoldedWatchedFolderRemoval) {
    db = open(platform::PathRule::folded);
    put_paths({"C:\\x\\y\\a.png", "C:\\x\\y\\z\\b.png", "c:\\X\\Y\\z\\c.png", "C:/x/y/d.png",
               "C:\\x\\yz\\e.png", "C:\\x\\y.png"});
    ASSERT_TRUE(db->add_watched_folder("C:\\x\\y").ok());
    // Under the folded rule the watched entry itself is also found through the other slash form.
    ASSERT_TRUE(db->delete_watched_folder("C:/x/y", true).ok());
    EXPECT_TRUE(db->list_watched_folders()->empty());
    EXPECT_EQ(paths(), (Paths{"C:\\x\\y.png", "C:\\x\\yz\\e.png"}));
}

}  // namespace
}  // namespace tessary
