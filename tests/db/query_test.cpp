#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "db/records_json.hpp"

namespace tessary {
namespace {

using testing::make_item;
using testing::make_meta;
using testing::with_meta;

class QueryTest : public testing::CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        GenerationMetadata cat = make_meta("a cute cat");
        cat.model_name = "sdxl_base";
        cat.tags = {"cat"};
        MediaItem clip = make_item("/lib/ab/clip.mp4", 300, 30);
        clip.media_type = MediaType::Video;
        MediaItem song = make_item("/lib/a/b/song.MP3", 150, 70);
        song.media_type = MediaType::Audio;
        song.is_favorite = true;
        MediaItem quote = make_item("/lib/a/Quote\"d.txt", 250, 6);
        quote.media_type = MediaType::Text;
        put({
            with_meta(make_item("/lib/a/cat.png", 100, 50), cat),
            make_item("/lib/a/dog.jpg", 200, 10),
            with_meta(clip, make_meta("x-y thing")),
            song,
            quote,
            make_item("/lib/A/50%.PNG", 50, 20),
            make_item("/other/zed.png", 250, 5),
        });
    }

    static SearchFilter all() {
        SearchFilter f;
        f.sort_by = "date_desc";
        f.limit = 100;
        return f;
    }

    std::vector<std::string> names(const SearchFilter& f) {
        auto r = db->query_items(f);
        EXPECT_TRUE(r.ok()) << r.error();
        std::vector<std::string> out;
        if (r.ok())
            for (const auto& it : *r) out.push_back(it.file_name);
        return out;
    }
};

using Names = std::vector<std::string>;

TEST_F(QueryTest, SortsAndPaging) {
    struct Case { const char* sort; uint64_t limit, offset; Names out; };
    const Case cases[] = {
        {"date_desc", 100, 0, {"clip.mp4", "zed.png", "Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png", "50%.PNG"}},
        {"Date_asc", 100, 0, {"clip.mp4", "zed.png", "Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png", "50%.PNG"}},
        {"date_asc", 100, 0, {"50%.PNG", "cat.png", "song.MP3", "dog.jpg", "Quote\"d.txt", "zed.png", "clip.mp4"}},
        {"name_asc", 100, 0, {"50%.PNG", "Quote\"d.txt", "cat.png", "clip.mp4", "dog.jpg", "song.MP3", "zed.png"}},
        {"size_desc", 100, 0, {"song.MP3", "cat.png", "clip.mp4", "50%.PNG", "dog.jpg", "Quote\"d.txt", "zed.png"}},
        {"date_asc", 2, 1, {"cat.png", "song.MP3"}},
        {"date_asc", 0, 0, {}},
        {"date_asc", 10, 7, {}},
        // The limit's bits bound as a signed value: the largest is -1, no limit.
        {"date_asc", UINT64_MAX, 5, {"zed.png", "clip.mp4"}},
    };
    for (const auto& c : cases) {
        SearchFilter f = all();
        f.sort_by = c.sort;
        f.limit = c.limit;
        f.offset = c.offset;
        EXPECT_EQ(names(f), c.out) << c.sort << " " << c.limit << " " << c.offset;
    }
    // Every read-back item is without metadata, whatever is stored.
    auto items = db->query_items(all());
    ASSERT_TRUE(items.ok());
    for (const auto& it : *items) EXPECT_FALSE(it.metadata.has_value());
    EXPECT_TRUE(items->back().file_name == "50%.PNG" && !items->back().has_metadata);
    EXPECT_TRUE((*items)[5].has_metadata);
}

TEST_F(QueryTest, TextSearch) {
    struct Case { std::string query; Names out; };
    const Case cases[] = {
        {" cat ", {"cat.png"}},
        {"\u3000CAT\u3000", {"cat.png"}},  // ideographic space is trimmed; ASCII case ignored
        {"   ", {"clip.mp4", "zed.png", "Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png", "50%.PNG"}},
        // Inner quotes leave the phrase; the LIKE pattern keeps them.
        {"\"cute\" cat", {"cat.png"}},
        {"x-y", {"clip.mp4"}},
        {"sdxl", {"cat.png"}},
        // Only quotes: an empty phrase finds nothing; LIKE still matches the
        // name with a quote and every stored tag list (["cat"]).
        {"\"", {"Quote\"d.txt", "cat.png"}},
        // Full-text operators and column filters are plain words here.
        {"cat OR dog", {}},
        {"file_name:cat", {}},
        {"cu*", {}},
        {"NEAR(cat", {}},
        // LIKE wildcards stay wildcards.
        {"50%", {"50%.PNG"}},
        {"c_t", {"cat.png"}},
    };
    for (const auto& c : cases) {
        SearchFilter f = all();
        f.query = c.query;
        EXPECT_EQ(names(f), c.out) << c.query;
    }
}

TEST_F(QueryTest, FolderKindFlagAndExtensionConditions) {
    struct Case { const char* what; SearchFilter f; Names out; };
    auto with = [](auto change) { SearchFilter f = all(); change(f); return f; };
    const Case cases[] = {
        // The folder and below it, by whole components and exact text: not
        // the sibling /lib/ab, not /lib/A, and "_" or "%" match themselves.
        {"folder", with([](SearchFilter& f) { f.folder_path = "/lib/a"; }),
         {"Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png"}},
        {"folder/", with([](SearchFilter& f) { f.folder_path = "/lib/a/"; }),
         {"Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png"}},
        {"subfolder", with([](SearchFilter& f) { f.folder_path = "/lib/a/b"; }), {"song.MP3"}},
        {"wildcards", with([](SearchFilter& f) { f.folder_path = "/lib/_"; }), {}},
        {"percent", with([](SearchFilter& f) { f.folder_path = "/lib/%"; }), {}},
        {"root", with([](SearchFilter& f) { f.folder_path = "/"; }),
         {"clip.mp4", "zed.png", "Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png", "50%.PNG"}},
        {"kind", with([](SearchFilter& f) { f.media_type = MediaType::Video; }), {"clip.mp4"}},
        {"kinds", with([](SearchFilter& f) { f.media_types = {{MediaType::Audio, MediaType::Text}}; }),
         {"Quote\"d.txt", "song.MP3"}},
        {"empty kinds win", with([](SearchFilter& f) { f.media_types = std::vector<MediaType>{}; f.media_type = MediaType::Video; }),
         {"clip.mp4", "zed.png", "Quote\"d.txt", "dog.jpg", "song.MP3", "cat.png", "50%.PNG"}},
        {"favorites", with([](SearchFilter& f) { f.only_favorites = true; }), {"song.MP3"}},
        {"with metadata", with([](SearchFilter& f) { f.only_with_metadata = true; }), {"clip.mp4", "cat.png"}},
        {"without", with([](SearchFilter& f) { f.only_without_metadata = true; f.media_type = MediaType::Image; }),
         {"zed.png", "dog.jpg", "50%.PNG"}},
        {"both", with([](SearchFilter& f) { f.only_with_metadata = f.only_without_metadata = true; }), {}},
        {".PNG", with([](SearchFilter& f) { f.extensions = {{".PNG"}}; }), {"zed.png", "cat.png", "50%.PNG"}},
        {"..jpg mp3", with([](SearchFilter& f) { f.extensions = {{"..jpg", "mp3"}}; }), {"dog.jpg", "song.MP3"}},
        {"no extensions", with([](SearchFilter& f) { f.extensions = std::vector<std::string>{}; f.only_favorites = true; }),
         {"song.MP3"}},
        {"all together", with([](SearchFilter& f) {
             f.query = "cat"; f.folder_path = "/lib"; f.media_type = MediaType::Image;
             f.only_with_metadata = true; f.extensions = {{"png"}}; }), {"cat.png"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.f), c.out) << c.what;
}

TEST_F(QueryTest, RowsThatDoNotConvertAreSkippedButUseTheirSlot) {
    exec("DELETE FROM items");
    exec("INSERT INTO items (id, path, file_name, directory, extension, media_type, file_size, created_at, "
         "modified_at, width, height, has_metadata, is_favorite, rating) VALUES "
         "('1', '/r/1', 'n1', '/r', '', 'Image', 1, 10, 1, 4294967295, NULL, 2, 1, 255),"
         "('2', '/r/2', 'n2', '/r', '', 'image', 1, 9, 1, NULL, NULL, 0, 0, 300),"
         "('3', '/r/3', 'n3', '/r', '', 'image', 1, 8, 1, -1, NULL, 0, 0, 0),"
         "('4', '/r/4', 'n4', '/r', '', 'video', 1, 7, 1, NULL, NULL, 0, 0, 0),"
         "('5', '/r/5', x'6e35ff', '/r', '', 'video', 1, 6, 1, NULL, NULL, 0, 0, 0),"
         "('6', '/r/6', 'n6', '/r', '', 'audio', 'big', 5, 1, NULL, NULL, 0, 0, 0),"
         "('7', '/r/7', 'n7', '/r', '', 'audio', 1, 4, 1, 7.5, NULL, 0, 0, 0)");
    exec("UPDATE items SET duration_seconds = 3 WHERE id = '4'");
    SearchFilter f = all();
    auto r = db->query_items(f);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].media_type, MediaType::Other);  // "Image" is not a kind name
    EXPECT_EQ((*r)[0].width, 4294967295u);
    EXPECT_FALSE((*r)[0].has_metadata);  // only 1 is true
    EXPECT_TRUE((*r)[0].is_favorite);
    EXPECT_EQ((*r)[0].rating, 255);
    EXPECT_EQ((*r)[1].duration_seconds, 3.0);

    // The skipped rows still take places of the page.
    f.limit = 3;
    EXPECT_EQ(names(f), Names{"n1"});
}

// Enough rows for the list to be gathered in several parts: every row keeps
// its own texts and place, and a skipped row late in the list stays out.
TEST_F(QueryTest, ManyRowsKeepTheirTextsAndOrder) {
    exec("DELETE FROM items");
    exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 9000) "
         "INSERT INTO items (id, path, file_name, directory, extension, media_type, file_size, created_at, "
         "modified_at, width, height, has_metadata, is_favorite, rating) "
         "SELECT printf('%032d', k), '/r/' || k || '/f\u00e9' || k || '.png', 'f\u00e9' || k || '.png', "
         "'/r/' || k, 'png', 'image', k, k, k + 1, k, NULL, k % 2, 0, CASE WHEN k = 4000 THEN 300 ELSE 0 END "
         "FROM n");
    SearchFilter f = all();
    f.limit = 100000;
    auto r = db->query_items(f);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 8999u);
    int64_t want = 9000;
    for (const MediaItem& it : *r) {
        if (want == 4000) --want;  // its rating does not convert
        const std::string k = std::to_string(want);
        ASSERT_EQ(it.id, std::string(32 - k.size(), '0') + k);
        ASSERT_EQ(it.path, "/r/" + k + "/f\u00e9" + k + ".png");
        ASSERT_EQ(it.file_name, "f\u00e9" + k + ".png");
        ASSERT_EQ(it.directory, "/r/" + k);
        ASSERT_EQ(it.extension, "png");
        ASSERT_EQ(it.created_at, want);
        ASSERT_EQ(it.modified_at, want + 1);
        ASSERT_EQ(it.file_size, static_cast<uint64_t>(want));
        ASSERT_EQ(it.width, static_cast<uint32_t>(want));
        ASSERT_EQ(it.has_metadata, want % 2 == 1);
        --want;
    }
}

// get_items' answer, written straight from the rows, is the list of records
// written as JSON, whatever the rows hold; a large one is built at its
// final size, with the rows staged and handed back page by page.
TEST_F(QueryTest, JsonAnswerIsTheRecordListWritten) {
    exec("INSERT INTO items (id, path, file_name, directory, extension, media_type, file_size, created_at, "
         "modified_at, width, height, has_metadata, is_favorite, rating) VALUES "
         "('s1', '/x/1.png', 'other.png', '/y', 'png', 'image', 1, 400, 1, NULL, 7, 1, 0, 3),"  // not the path's parts
         "('s2', '/x/noext', 'noext', '/x', '', 'text', 2, 401, 1, 1, NULL, 0, 1, 0),"
         "('s3', '/x/a.tar.gz', 'a.tar.gz', '/x', 'tar', 'other', 3, 402, 1, 0, 0, 0, 0, 0),"  // not its ending
         "('s4', '/x/' || char(1) || '\u00e9.png', char(1) || '\u00e9.png', '/x', 'png', 'image', 4, 403, 1, "
         "NULL, NULL, 0, 0, 0),"
         "('s5', 'rel.png', 'rel.png', '', 'png', 'image', 5, 404, 1, NULL, NULL, 0, 0, 0),"
         "('s6', '/x/bad.png', 'bad.png', '/x', 'png', 'image', 'big', 405, 1, NULL, NULL, 0, 0, 0)");
    exec("UPDATE items SET duration_seconds = 2.5 WHERE id = 's2'");
    auto same = [&](const SearchFilter& f) {
        auto items = db->query_items(f);
        auto json = db->query_items_json(f);
        ASSERT_TRUE(items.ok() && json.ok());
        std::string want;
        write_media_item_list_json(want, *items);
        EXPECT_EQ(*json, want);
    };
    SearchFilter f = all();
    same(f);
    f.query = "cat";
    same(f);
    f = all();
    f.limit = 3;
    f.offset = 2;
    same(f);
    f.limit = 0;
    same(f);

    // Enough rows to be a large result, some of them not their path's parts.
    exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 60000) "
         "INSERT INTO items (id, path, file_name, directory, extension, media_type, file_size, created_at, "
         "modified_at, width, height, has_metadata, is_favorite, rating) "
         "SELECT printf('%032d', k), '/big/library/of/generated/pictures/' || (k % 97) || '/n\u00e9\"' || k || "
         "'.webp', CASE WHEN k % 5 = 0 THEN 'moved' ELSE 'n\u00e9\"' || k || '.webp' END, "
         "'/big/library/of/generated/pictures/' || (k % 97), 'webp', 'image', k, k % 1000, k, k, NULL, k % 2, 0, 0 "
         "FROM n");
    f = all();
    f.limit = 100000;
    auto items = db->query_items(f);
    auto json = db->query_items_json(f);
    ASSERT_TRUE(items.ok() && json.ok());
    ASSERT_EQ(items->size(), 60012u);
    std::string want;
    write_media_item_list_json(want, *items);
    EXPECT_TRUE(*json == want);
    EXPECT_EQ(json->capacity(), json->size());
}

TEST_F(QueryTest, MissingFullTextTableIsReportedOnlyWhenSearched) {
    exec("DROP TABLE items_fts");
    SearchFilter f = all();
    EXPECT_EQ(names(f).size(), 7u);
    f.query = "cat";
    auto r = db->query_items(f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no such table: items_fts");
}

}  // namespace
}  // namespace tessary
