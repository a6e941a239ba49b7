#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalog_fixture.hpp"
#include "model/records_json.hpp"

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

// A search's page is that of the plain statement (the full-text phrase OR
// the LIKE tests over the metadata and the file name, then the order and
// the page), whichever way the catalog finds it: by walking the rows in the
// page's order, by walking the candidates the search index gives, or,
// after the walk gives up, by the plain statement itself. The index is
// tried missing, with every row pending, filled, and filled with rows
// changed since.
TEST(SearchPages, AreThoseOfThePlainStatement) {
    testing::TempFolder folder;
    DatabasePtr db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
    struct Row {
        const char* name;
        const char* prompt;
        const char* negative;
        const char* model;
        std::vector<std::string> tags;
    };
    const std::vector<Row> rows = {
        {"Cat.png", "a Cat on a mat", "", "sdxl", {"cat"}},
        {"cat2.png", "CAT", nullptr, nullptr, {}},
        {"cafe.png", "Caf\u00e9 au lait", "caf\u00e9", "m", {"caf\u00e9"}},
        {"CAFE.png", "CAF\u00c9 NOIR", "", "", {}},
        {"pct.png", "100% cotton, 50_50", "", "", {"100%"}},
        {"a_b.png", "a-b a_b", "", "", {"a_b"}},
        {"q.png", "say \"hi\"", "", "", {"\"quoted\"", "b"}},
        {"\u732b.png", "\u732b\u306e\u5199\u771f", "", "", {"\u732b"}},
        {"cherry.png", "cherry, blossoms", "", "", {"cherry", "blossoms"}},
        {"cherry2.png", "cherry blossoms", "", "", {}},
        {"plain.png", nullptr, nullptr, nullptr, {}},
        {"ab.jpg", "x", "ab", "", {}},
    };
    std::vector<MediaItem> items;
    for (size_t i = 0; i < rows.size(); ++i) {
        MediaItem it = make_item(std::string(i % 2 ? "/s/a/" : "/s/b/") + rows[i].name, 1000 + int64_t(i) * 7 % 11 * 10,
                                 i);
        if (rows[i].prompt) {
            GenerationMetadata m = make_meta(rows[i].prompt);
            if (rows[i].negative) m.negative_prompt = rows[i].negative;
            if (rows[i].model) m.model_name = rows[i].model;
            m.tags = rows[i].tags;
            it = with_meta(it, m);
        }
        items.push_back(it);
    }
    ASSERT_TRUE(db->upsert_items_batch(items).ok());
    // Written again without metadata: its old full-text row stays and still
    // finds it, while no LIKE does.
    items[1].metadata.reset();
    items[1].has_metadata = false;
    ASSERT_TRUE(db->upsert_items_batch({items[1]}).ok());
    // A full-text row of an item that is gone, under the rowid of one that
    // has none: it finds nothing.
    ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
                      sqlite3_exec(c,
                                   "INSERT INTO items_fts (rowid, item_id, file_name, positive_prompt, "
                                   "negative_prompt, model_name, tags) VALUES ((SELECT rowid FROM items WHERE "
                                   "file_name = 'plain.png'), 'gone', 'x', 'orphan words', '', '', '')",
                                   nullptr, nullptr, nullptr);
                      return {};
                  }).ok());

    // The plain statement, written here from its parts.
    auto plain_ids = [&](const SearchFilter& f) {
        std::string t = *f.query;
        while (!t.empty() && t.front() == ' ') t.erase(0, 1);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        std::string phrase = "\"";
        for (char ch : t)
            if (ch != '"') phrase.push_back(ch);
        phrase += "\"";
        const std::string like = "%" + t + "%";
        std::string sql =
            "SELECT id FROM items WHERE (id IN (SELECT item_id FROM items_fts WHERE items_fts MATCH ?1) OR id IN "
            "(SELECT item_id FROM metadata WHERE positive_prompt LIKE ?2 OR negative_prompt LIKE ?2 OR tags_json "
            "LIKE ?2 OR model_name LIKE ?2) OR file_name LIKE ?2)";
        if (f.folder_path) sql += " AND (directory = ?3 OR (directory >= ?3 || '/' AND directory < ?3 || '0'))";
        if (f.only_with_metadata) sql += " AND has_metadata = 1";
        sql += f.sort_by == "date_asc"    ? " ORDER BY created_at ASC, file_name ASC"
               : f.sort_by == "name_asc" ? " ORDER BY file_name ASC, created_at DESC"
                                         : " ORDER BY created_at DESC, file_name DESC";
        sql += " LIMIT " + std::to_string(int64_t(f.limit)) + " OFFSET " + std::to_string(f.offset);
        std::vector<std::string> ids;
        EXPECT_TRUE(db->with_connection([&](sqlite3* c) -> Result<void> {
                          sqlite3_stmt* st = nullptr;
                          if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                              return make_error(sqlite3_errmsg(c));
                          sqlite3_bind_text(st, 1, phrase.c_str(), -1, SQLITE_TRANSIENT);
                          sqlite3_bind_text(st, 2, like.c_str(), -1, SQLITE_TRANSIENT);
                          if (f.folder_path) sqlite3_bind_text(st, 3, f.folder_path->c_str(), -1, SQLITE_TRANSIENT);
                          while (sqlite3_step(st) == SQLITE_ROW)
                              ids.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                          sqlite3_finalize(st);
                          return {};
                      }).ok());
        return ids;
    };

    auto same = [&](const char* text, const char* sort, uint64_t limit, uint64_t offset, bool folder,
                    bool with_metadata) {
        SearchFilter f;
        f.query = text;
        f.sort_by = sort;
        f.limit = limit;
        f.offset = offset;
        f.only_with_metadata = with_metadata;
        if (folder) f.folder_path = "/s/a";
        auto got = db->query_items(f);
        ASSERT_TRUE(got.ok()) << got.error();
        std::vector<std::string> ids;
        for (const auto& it : *got) ids.push_back(it.id);
        EXPECT_EQ(ids, plain_ids(f)) << "\"" << text << "\" " << sort << " " << limit << " " << offset;
    };
    const char* texts[] = {"cat", "CAT", "Cat", "ca", "c", "cafe", "caf\u00e9", "CAF\u00c9", "\u00e9", "%", "_",
                           "50_", "100%", "a_b", "a-b", "\"", "\"hi\"", "\"quoted", "[\"", "\",\"", "\u732b",
                           " cat ", "cherry blossoms", "cherry, blossoms", "blossoms", "ab", "x", "zzz", "sdxl",
                           "orphan words"};
    struct Page {
        const char* sort;
        uint64_t limit, offset;
        bool folder, with_metadata;
    };
    const Page pages[] = {{"date_desc", 100, 0, false, false}, {"date_desc", 3, 0, false, false},
                          {"date_desc", 2, 3, false, false},   {"date_asc", 3, 1, false, false},
                          {"date_asc", 100, 0, true, false},   {"date_desc", 5, 0, false, true},
                          {"name_asc", 4, 1, false, false},    {"date_desc", UINT64_MAX, 0, false, false}};
    auto all_same = [&](const char* state) {
        SCOPED_TRACE(state);
        for (const char* text : texts)
            for (const Page& p : pages) same(text, p.sort, p.limit, p.offset, p.folder, p.with_metadata);
    };
    all_same("no search index");
    ASSERT_EQ(db->update_search_index(0).value(), rows.size());
    all_same("every row pending");
    ASSERT_EQ(db->update_search_index(1000).value(), 0u);
    all_same("index filled");
    while (db->merge_search_index().value()) {
    }
    all_same("index merged");
    // Changed after: a prompt, a file name, a metadata row gone, one added.
    items[0].metadata->positive_prompt = "a dog on a mat";
    items[10] = with_meta(items[10], make_meta("late cherry"));
    items[11].file_name = "renamed-cat.png";
    ASSERT_TRUE(db->upsert_items_batch({items[0], items[10], items[11]}).ok());
    ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
                      sqlite3_exec(c,
                                   "DELETE FROM metadata WHERE item_id = (SELECT id FROM items WHERE file_name = "
                                   "'cherry2.png')",
                                   nullptr, nullptr, nullptr);
                      return {};
                  }).ok());
    ASSERT_EQ(db->update_search_index(0).value(), 3u);
    all_same("rows changed since");
    ASSERT_EQ(db->update_search_index(1).value(), 2u);
    all_same("some changes indexed");
    ASSERT_EQ(db->update_search_index(1000).value(), 0u);
    all_same("changes indexed");
    const char* more[] = {"dog", "late", "renamed", "cherry"};
    for (const char* text : more)
        for (const Page& p : pages) same(text, p.sort, p.limit, p.offset, p.folder, p.with_metadata);

    // Then many newer rows that match nothing but "filler": a search for
    // the rows above walks past them all in the default order and leaves the
    // page to the plain statement, and finds them at once oldest first.
    // Listed for the search index as the batch write lists what it stores,
    // they are candidates until they are indexed.
    ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
                      const char* sql =
                          "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 21000) "
                          "INSERT INTO items (id, path, file_name, directory, extension, media_type, file_size, "
                          "created_at, modified_at, has_metadata) SELECT 'f' || k, '/s/f/filler' || k || '.png', "
                          "'filler' || k || '.png', '/s/f', 'png', 'image', k, 5000 + k, 1, 0 FROM n;"
                          "INSERT INTO items_trigram_pending SELECT rowid FROM items WHERE id GLOB 'f[0-9]*'";
                      return sqlite3_exec(c, sql, nullptr, nullptr, nullptr) == SQLITE_OK
                                 ? Result<void>()
                                 : Result<void>(make_error(sqlite3_errmsg(c)));
                  }).ok());

    // And an older row whose new prompt holds "cat" only inside a word: it
    // waits for the index too, so only its pending entry lets the walk test
    // it.
    items[2].metadata->positive_prompt = "xcatx";
    ASSERT_TRUE(db->upsert_items_batch({items[2]}).ok());
    for (const char* text : {"cat", "cherry blossoms", "\"", "filler12"}) {
        same(text, "date_desc", 3, 0, false, false);
        same(text, "date_asc", 3, 1, false, false);
        for (uint64_t offset = 0; offset < 6; ++offset) same(text, "date_asc", 1, offset, false, false);
        same(text, "name_asc", 4, 1, false, false);
    }
    // Indexed, they are candidates no more.
    ASSERT_EQ(db->update_search_index(100000).value(), 0u);
    for (const char* text : {"cat", "cherry blossoms", "\"", "filler12"}) {
        same(text, "date_desc", 3, 0, false, false);
        same(text, "date_asc", 3, 1, false, false);
    }

    // The index is what finds the LIKE rows now: with its trigrams gone
    // (and nothing pending) only the full-text phrase still finds a row.
    {
        SearchFilter f;
        f.query = "herry, blo";
        f.sort_by = "date_desc";
        f.limit = 10;
        auto before = db->query_items(f);
        ASSERT_TRUE(before.ok());
        EXPECT_EQ(before->size(), 1u);
        ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
                          sqlite3_exec(c, "INSERT INTO items_trigram (items_trigram) VALUES ('delete-all')", nullptr,
                                       nullptr, nullptr);
                          return {};
                      }).ok());
        auto after = db->query_items(f);
        ASSERT_TRUE(after.ok());
        EXPECT_TRUE(after->empty());
        ASSERT_TRUE(db->clear_all().ok());
        ASSERT_TRUE(db->upsert_items_batch({items[8]}).ok());
        EXPECT_EQ(db->query_items(f)->size(), 1u);  // the new row is pending, so a candidate
    }
}

// The catalog's own thread creates and fills the search index once writes
// have been quiet for a moment; a catalog opened again has it at once.
TEST(SearchIndex, FilledInTheBackgroundAndKept) {
    testing::TempFolder folder;
    auto pending = [](Database& db) {
        int64_t n = -1;
        (void)db.with_connection([&](sqlite3* c) -> Result<void> {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(c, "SELECT count(*) FROM items_trigram_pending", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            return {};
        });
        return n;  // -1 while there is no index
    };
    {
        DatabasePtr db = open_database(folder.path()).value();
        std::vector<MediaItem> items;
        for (int i = 0; i < 2500; ++i)
            items.push_back(with_meta(make_item("/s/x" + std::to_string(i) + ".png", i), make_meta("dusk")));
        ASSERT_TRUE(db->upsert_items_batch(items).ok());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pending(*db) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(pending(*db), 0);
    }
    DatabasePtr again = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
    ASSERT_TRUE(again->upsert_items_batch({make_item("/s/new.png")}).ok());
    EXPECT_EQ(pending(*again), 1);
}

// Search index tables dropped behind the catalog's back: writes go on, and
// the index is created again with every item listed.
TEST(SearchIndex, DroppedTablesAreCreatedAgain) {
    testing::TempFolder folder;
    DatabasePtr db = open_database(folder.path(), platform::kNativePathRule, SearchIndexing::manual).value();
    ASSERT_TRUE(db->upsert_items_batch({with_meta(make_item("/s/a.png"), make_meta("a red fox"))}).ok());
    ASSERT_EQ(db->update_search_index(100).value(), 0u);
    ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
                      sqlite3_exec(c, "DROP TABLE items_trigram_pending; DROP TABLE items_trigram", nullptr, nullptr,
                                   nullptr);
                      return {};
                  }).ok());
    ASSERT_TRUE(db->upsert_items_batch({with_meta(make_item("/s/b.png"), make_meta("a red hen"))}).ok());
    SearchFilter f;
    f.query = "red";
    f.sort_by = "date_desc";
    f.limit = 10;
    EXPECT_EQ(db->query_items(f)->size(), 2u);
    EXPECT_EQ(db->update_search_index(0).value(), 2u);
    EXPECT_EQ(db->query_items(f)->size(), 2u);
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
