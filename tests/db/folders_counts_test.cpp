/*
 * Checks the catalog's smaller queries: favourite flags, watched folders, items still lacking
 * metadata, counts per directory and per extension, and how odd stored metadata is read. Items go
 * in through the batch call, and raw SQL then sets up states such as a wrong column type or a
 * dropped table. Folder arguments go by whole path components, so "/e" takes in "/e/sub" but not
 * "/ew". The test of count_items_below opens its own catalogs, one for each path rule.
 */
#include <gtest/gtest.h>

#include <thread>

#include "catalog_fixture.hpp"

namespace tessary {
namespace {

using testing::make_item;
using testing::make_meta;
using testing::with_meta;
using Paths = std::vector<std::string>;
using FolderTest = testing::CatalogTest;

TEST_F(FolderTest, FavouritesAndWatchedFolders) {
    put({make_item("/p/a.png")});
    ASSERT_TRUE(db->set_favorite("id:/p/a.png", true).ok());
    ASSERT_TRUE(db->set_favorite("unknown", true).ok());
    EXPECT_EQ(scalar("SELECT is_favorite FROM items"), "1");
    ASSERT_TRUE(db->set_favorite("id:/p/a.png", false).ok());
    ASSERT_TRUE(db->set_favorite("id:/p/a.png", false).ok());
    EXPECT_EQ(scalar("SELECT is_favorite FROM items"), "0");

    EXPECT_TRUE(db->list_watched_folders()->empty());
    ASSERT_TRUE(db->add_watched_folder("/b").ok());
    // A time far in the past shows whether the second add overwrites it, and puts "/b" ahead of
    // the folders added below.
    exec("UPDATE watched_folders SET added_at = 5");
    ASSERT_TRUE(db->add_watched_folder("/b").ok());  // kept once, first time kept
    ASSERT_TRUE(db->add_watched_folder("/a").ok());
    // "/a/" and "/a" are kept as two entries, hence three in the list.
    ASSERT_TRUE(db->add_watched_folder("/a/").ok());
    EXPECT_EQ(scalar("SELECT added_at FROM watched_folders WHERE path = '/b'"), "5");
    const auto listed = *db->list_watched_folders();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], "/b");  // oldest first
}

TEST_F(FolderTest, ItemsNeedingMetadataAndPathTimes) {
    EXPECT_TRUE(db->get_path_mtimes()->empty());
    auto wf = [](const char* prompt) {
        GenerationMetadata m = make_meta(prompt);
        m.raw_workflow_json = "{\"nodes\":[]}";
        return m;
    };
    MediaItem t = make_item("/m/tab.png");
    t.modified_at = 77;
    // Of these, none.png needs metadata because it has none, and spaces.png because its prompt is
    // blank beside a real workflow. A tab does not count as blank, and empty_wf.png is left out
    // because its workflow is blank too.
    put({make_item("/m/none.png"), with_meta(make_item("/m/spaces.png"), wf("   ")),
         with_meta(t, wf("\t")), with_meta(make_item("/m/ok.png"), make_meta("p")),
         with_meta(make_item("/m/empty_wf.png"), [] { auto m = make_meta(""); m.raw_workflow_json = "  "; return m; }())});
    // With the flag set and no row that could hold a blank prompt, the item is not listed as
    // needing metadata, but it still has a path time.
    MediaItem orphan = make_item("/m/orphan.png");
    orphan.has_metadata = true;  // flag set but no metadata row
    put({orphan});

    auto needing = db->get_items_needing_metadata();
    ASSERT_TRUE(needing.ok());
    Paths got;
    for (const auto& r : *needing) got.push_back(r.path);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Paths{"/m/none.png", "/m/spaces.png"}));

    auto times = db->get_path_mtimes();
    ASSERT_TRUE(times.ok());
    EXPECT_EQ(times->size(), 6u);
    EXPECT_EQ(times->at("/m/tab.png"), 77);

    exec("DROP TABLE watched_folders");
    EXPECT_EQ(db->list_watched_folders().error(), "no such table: watched_folders");
}

TEST_F(FolderTest, DirectoryCountsIncludeTheFolderItself) {
    EXPECT_TRUE(db->get_directory_counts(std::nullopt)->empty());
    put({make_item("/d/a/1.png"), make_item("/d/a/2.png"), make_item("/d/a/b/3.png"), make_item("/d/a/b/c/4.png"),
         make_item("/d/ab/5.png"), make_item("/d/A/6.png")});
    using C = std::vector<DirectoryCount>;
    // Each count holds only the files directly in that directory, so /d/a has 2 although 3.png and
    // 4.png lie deeper. Entries come in byte order: capital A first, and /d/a/b before /d/ab
    // because "/" sorts below "b".
    EXPECT_EQ(*db->get_directory_counts(std::nullopt),
              (C{{"/d/A", 1}, {"/d/a", 2}, {"/d/a/b", 1}, {"/d/a/b/c", 1}, {"/d/ab", 1}}));
    // The folder itself and its descendants, never the sibling /d/ab or /d/A.
    for (const char* parent : {"/d/a", "/d/a/", "/d/a//"})
        EXPECT_EQ(*db->get_directory_counts(parent), (C{{"/d/a", 2}, {"/d/a/b", 1}, {"/d/a/b/c", 1}})) << parent;
    EXPECT_EQ(*db->get_directory_counts("/d/a/b/c"), (C{{"/d/a/b/c", 1}}));
    EXPECT_TRUE(db->get_directory_counts("/d/a/b/c/x")->empty());
    // Every absolute directory lies below "/" and below "".
    EXPECT_EQ(db->get_directory_counts("/")->size(), 5u);
    EXPECT_EQ(db->get_directory_counts("")->size(), 5u);
}

// The one-pass counts of many folders against the per-folder rule they
// replace: get_directory_counts of each folder, summed.
TEST(FolderCountsBelow, MatchTheCountsOfEachFolderUnderBothRules) {
    // U+FFFD in UTF-8, as it stands in the stored names; one of the cases asks for the same folder
    // with the raw byte 0xff in its place.
    const std::string fffd = "\xEF\xBF\xBD";
    const Paths files = {
        "/t/a/1.png", "/t/a/2.png", "/t/a/b/3.png", "/t/a/b/c/4.png",  // nested
        "/t/ab/5.png", "/t/a-b/6.png", "/t/a.b/7.png", "/t/a b/8.png", "/t/a0/9.png",  // share the text "a"
        "/t/A/10.png", "/t/A/B/11.png",                                                // letter case
        "/t/a//12.png",                                      // a directory stored with a trailing "/"
        "/t/bad" + fffd + "/13.png", "/t/bad" + fffd + "/x/14.png",  // a name that was not UTF-8
        "/t/\xCE\xA3\xCE\x91\xCE\xA3/15.png",                        // Greek capitals, final sigma
        "/t\\a/16.png",                                    // a backslash: "/" only in the folded rule
        "/u/x/17.png", "/top.png",
    };
    struct Case {
        std::string parent;
        Paths folders;
    };
    const std::vector<Case> cases = {
        {"/t", {"/t/a", "/t/ab", "/t/a-b", "/t/a.b", "/t/a b", "/t/a0", "/t/A", "/t/bad\xff", "/t/missing",
                "/t/\xCE\xA3\xCE\x91\xCE\xA3"}},
        {"/t/", {"/t/a", "/t/A"}},
        {"/t/a", {"/t/a/b", "/t/a/b/c"}},
        {"/T", {"/T/a", "/T/A"}},
        {"/", {"/t", "/u", "/top.png"}},
        {"", {"/t", "/u"}},
        {"/t", {"/t/a", "/u/x", "/t"}},  // folders outside the parent, and the parent itself
        {"/t", {"/t/a", "/t/a"}},       // the same folder twice
        {"/t", {}},
    };
    for (platform::PathRule rule : {platform::PathRule::exact, platform::PathRule::folded}) {
        testing::TempFolder folder;
        auto opened = open_database(folder.path(), rule);
        ASSERT_TRUE(opened.ok());
        Database& db = *opened.value();
        std::vector<MediaItem> items;
        for (const auto& f : files) items.push_back(make_item(f));
        ASSERT_TRUE(db.upsert_items_batch(items).ok());
        for (const auto& c : cases) {
            SCOPED_TRACE("rule " + std::to_string(int(rule)) + ", parent " + c.parent);
            // The expected number sums the folder's own entry and those below it. Under the exact
            // rule "/t/a/b" holds 3.png itself and 4.png in c, so it comes to 1 + 1 = 2; a missing
            // folder has no entries and stays 0.
            std::vector<uint64_t> want;
            for (const auto& f : c.folders) {
                uint64_t n = 0;
                const auto counts = db.get_directory_counts(f);
                for (const auto& d : counts.value()) n += d.count;
                want.push_back(n);
            }
            auto got = db.count_items_below(c.parent, c.folders);
            ASSERT_TRUE(got.ok()) << got.error();
            // One number for each folder in the order asked: a folder named twice gets its count
            // twice, an empty list gives an empty result, and a folder outside the parent still
            // gets its full count.
            EXPECT_EQ(*got, want);
        }
    }
}

TEST_F(FolderTest, ExtensionCounts) {
    put({make_item("/e/a.PNG"), make_item("/e/b.png"), make_item("/e/c.png"), make_item("/e/d.jpg"),
         make_item("/e/noext"), make_item("/e/sub/e.webp"), make_item("/ew/f.gif"), make_item("/x/g.gif")});
    auto all = db->count_extensions(std::nullopt);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 5u);  // png (2), png (from PNG), gif (2), jpg, webp; no empty extension
    // Grouped by the stored spelling but reported in lower case, so a.PNG makes a second png entry
    // with count 1. Larger counts come first, which puts the two gif files next.
    EXPECT_EQ((*all)[0], (ExtensionCount{"png", 2}));
    EXPECT_EQ((*all)[1].count, 2);
    int png_entries = 0;
    for (const auto& e : *all) png_entries += e.extension == "png";
    EXPECT_EQ(png_entries, 2);
    EXPECT_EQ(db->count_extensions("")->size(), 5u);

    // The folder and below it, by whole components: not the sibling /ew.
    for (const char* folder : {"/e", "/e/"}) {
        auto e = db->count_extensions(folder);
        ASSERT_TRUE(e.ok());
        int total = 0;
        for (const auto& x : *e) total += static_cast<int>(x.count);
        // These are a.PNG, b.png, c.png, d.jpg and sub/e.webp; noext has no extension and is not
        // counted.
        EXPECT_EQ(total, 5) << folder;
    }
    EXPECT_TRUE(db->count_extensions("/E")->empty());
    // In a LIKE pattern "_" matches any one character, so this would find /e and /x if the folder
    // were compared that way.
    EXPECT_TRUE(db->count_extensions("/_")->empty());
}

TEST_F(FolderTest, StoredMetadataColumnRules) {
    GenerationMetadata m;
    m.tool_type = "comfyui";
    m.positive_prompt = "p";
    m.loras = {{"l", 0.8f}};
    m.seed = 42;
    m.steps = 20;
    m.cfg_scale = 0.8f;
    m.tags = {"t"};
    m.raw_workflow_json = "{}";
    put({with_meta(make_item("/s/a.png"), m), make_item("/s/none.png")});
    auto back = db->read_metadata("id:/s/a.png");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(**back, m);  // 0.8 comes back as the same 32-bit value
    // An item without a metadata row and an unknown id both read as success with an empty value,
    // not as an error.
    EXPECT_FALSE(db->read_metadata("id:/s/none.png")->has_value());
    EXPECT_FALSE(db->read_metadata("unknown")->has_value());

    // A value of the wrong kind costs only its own field, and the row still reads. 4294967296 is
    // 2^32, one more than 32 unsigned bits hold, so steps comes back empty; a whole 7 is accepted
    // as a float; "[1]" is valid JSON but no list of strings.
    exec("UPDATE metadata SET loras_json = 'not json', seed = 'text', steps = 4294967296, cfg_scale = 7, "
         "tags_json = '[1]', positive_prompt = x'41', sampler = x'00ff'");
    auto odd = db->read_metadata("id:/s/a.png");
    ASSERT_TRUE(odd.ok());
    EXPECT_TRUE((*odd)->loras.empty());
    EXPECT_FALSE((*odd)->seed);
    EXPECT_FALSE((*odd)->steps);
    EXPECT_EQ((*odd)->cfg_scale, 7.0f);
    EXPECT_TRUE((*odd)->tags.empty());
    EXPECT_FALSE((*odd)->positive_prompt);  // a blob is no text
    EXPECT_FALSE((*odd)->sampler);
    EXPECT_EQ((*odd)->raw_workflow_json, "{}");

    exec("UPDATE metadata SET loras_json = NULL, steps = -1, cfg_scale = NULL, tags_json = NULL");
    EXPECT_FALSE(db->read_metadata("id:/s/a.png")->value().steps);

    // Rebuilt without constraints so that tool_type can be null, which, unlike the bad values
    // above, fails the whole read.
    exec("DROP TABLE metadata");
    exec("CREATE TABLE metadata (item_id TEXT, tool_type, positive_prompt, negative_prompt, model_name, "
         "loras_json, seed, steps, sampler, cfg_scale, raw_workflow_json, raw_parameters_text, tags_json)");
    exec("INSERT INTO metadata (item_id, tool_type) VALUES ('n', NULL)");
    auto bad = db->read_metadata("n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Invalid column type Null at index: 0, name: tool_type");
}

}  // namespace
}  // namespace tessary
