// The eight catalog commands through the dispatcher on a small catalog.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "command_fixture.hpp"
#include "model/records_json.hpp"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using test::make_item;

// The paths of a get_items answer, in order.
std::vector<std::string> paths_of(const std::string& answer) {
    // Parsing the whole answer and reading with at() makes malformed text or an item without a
    // path throw, so a broken answer cannot pass as an empty list.
    std::vector<std::string> out;
    for (const auto& item : Json::parse(answer)) out.push_back(item.at("path").get<std::string>());
    return out;
}

// Builds the arguments of a get_items call from the required fields plus extra ones. The extras
// come last because the JSON parser keeps the later of two equal keys: with "limit":2 as extra,
// the text holds limit 100 and then limit 2, and the call runs with 2.
std::string filter_json(const std::string& extra, const char* sort = "date_desc") {
    // The text stays open at its end so that more fields can follow. The two braces added on
    // return close the filter first and then the object around it.
    std::string f = R"({"only_favorites":false,"only_with_metadata":false,"sort_by":")" + std::string(sort) +
                    R"(","limit":100,"offset":0)";
    // The comma is added only with an extra, since a trailing comma would make the JSON invalid.
    if (!extra.empty()) f += "," + extra;
    return R"({"filter":)" + f + "}}";
}

// Four items whose creation times, names and sizes each give a different order, so a sort by the
// wrong column shows. The folders /lib/a and /lib/ab share a text prefix without one lying in the
// other, which catches prefix matching that ignores the separator.
class CatalogCommands : public test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // The times run 100, 300, 200, 400 and the sizes 30, 10, 50, 20. Newest first is therefore
        // four, two, three, one, while largest first is three, one, four, two. The upper-case PNG
        // is there for the extension counts.
        std::vector<MediaItem> items = {
            make_item("/lib/a", "one.png", MediaType::Image, 100, 30),
            make_item("/lib/a", "two.PNG", MediaType::Image, 300, 10),
            make_item("/lib/a/sub", "three.mp4", MediaType::Video, 200, 50),
            make_item("/lib/ab", "four.jpg", MediaType::Image, 400, 20),
        };
        // One item alone gets metadata, so the metadata filter and the search for "fox" each have
        // exactly one right answer. The word is in both the prompt and the tags, but in no file
        // name.
        GenerationMetadata meta;
        meta.tool_type = "sdwebui";
        meta.positive_prompt = "a red fox";
        meta.seed = 42;
        meta.steps = 20;
        meta.cfg_scale = 7.0f;
        meta.loras = {{"detail", 0.8f}};
        meta.tags = {"fox"};
        items[0].metadata = meta;
        items[0].has_metadata = true;
        ASSERT_TRUE(db().upsert_items_batch(items));
        // Items and watched folders are stored separately: adding a folder here scans nothing, and
        // the paths need not exist on disk.
        ASSERT_TRUE(db().add_watched_folder("/lib/a"));
        ASSERT_TRUE(db().add_watched_folder("/lib/ab"));
    }
};

TEST_F(CatalogCommands, GetItemsSortsAndFilters) {
    struct Case {
        std::string args;
        std::vector<std::string> want;
    };
    // Each expected list is in answer order. With limit 2 and offset 1, the newest-first order
    // four, two, three, one loses its first entry and stops after two and three. An empty
    // folder_path means no restriction, and a path with doubled separators, "." or ".." is
    // resolved before it is compared.
    const Case cases[] = {
        {filter_json(""), {"/lib/ab/four.jpg", "/lib/a/two.PNG", "/lib/a/sub/three.mp4", "/lib/a/one.png"}},
        {filter_json("", "date_asc"),
         {"/lib/a/one.png", "/lib/a/sub/three.mp4", "/lib/a/two.PNG", "/lib/ab/four.jpg"}},
        {filter_json("", "name_asc"),
         {"/lib/ab/four.jpg", "/lib/a/one.png", "/lib/a/sub/three.mp4", "/lib/a/two.PNG"}},
        {filter_json("", "size_desc"),
         {"/lib/a/sub/three.mp4", "/lib/a/one.png", "/lib/ab/four.jpg", "/lib/a/two.PNG"}},
        {filter_json(R"("media_type":"video")"), {"/lib/a/sub/three.mp4"}},
        {filter_json(R"("only_with_metadata":true)"), {"/lib/a/one.png"}},
        {filter_json(R"("query":"fox")"), {"/lib/a/one.png"}},
        {filter_json(R"("limit":2,"offset":1)"), {"/lib/a/two.PNG", "/lib/a/sub/three.mp4"}},
        // the folder and what lies below it, not the sibling /lib/ab
        {filter_json(R"("folder_path":"/lib/a")"), {"/lib/a/two.PNG", "/lib/a/sub/three.mp4", "/lib/a/one.png"}},
        {filter_json(R"("folder_path":"/lib//a/./sub/..")"),
         {"/lib/a/two.PNG", "/lib/a/sub/three.mp4", "/lib/a/one.png"}},
        {filter_json(R"("folder_path":"")"),
         {"/lib/ab/four.jpg", "/lib/a/two.PNG", "/lib/a/sub/three.mp4", "/lib/a/one.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The lists are compared as vectors, so a right set of items in the wrong order fails too.
        EXPECT_EQ(paths_of(ok("get_items", c.args.c_str())), c.want);
    }
}

TEST_F(CatalogCommands, GetItemsAnswersRecordsWithoutMetadataAndChecksItsFilter) {
    // The flag and the data part ways in a list answer: the item says that it has metadata but
    // carries null in its place. A caller fetches the data with get_item_metadata.
    auto items = Json::parse(ok("get_items", filter_json(R"("query":"fox")").c_str()));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].at("has_metadata").get<bool>());
    EXPECT_TRUE(items[0].at("metadata").is_null());
    // the answer is the record writer's own text
    std::vector<MediaItem> one = {make_item("/lib/a", "one.png", MediaType::Image, 100, 30)};
    // The metadata itself stays unset on this copy, because the list answer holds null there.
    // Filling it in would make the two texts differ.
    one[0].has_metadata = true;
    std::string want;
    write_media_item_list_json(want, one);
    EXPECT_EQ(ok("get_items", filter_json(R"("query":"fox")").c_str()), want);

    // Three depths of failure have three texts: a field missing inside the filter, a filter of the
    // wrong type, and no filter key. In the first case several fields are missing and
    // only_favorites is the one reported.
    EXPECT_EQ(err("get_items", R"({"filter":{"limit":1}})"),
              "invalid args `filter` for command `get_items`: missing field `only_favorites`");
    EXPECT_EQ(err("get_items", R"({"filter":"x"})"),
              "invalid args `filter` for command `get_items`: invalid type: string \"x\", expected struct "
              "SearchFilter");
    EXPECT_EQ(err("get_items", "{}"),
              "invalid args `filter` for command `get_items`: command get_items missing required key filter");
}

TEST_F(CatalogCommands, FavouritesToggleAndFilter) {
    // Ids come from make_item, which puts "id:" before the full path. A successful toggle has no
    // result to give, so its answer is the JSON text null.
    EXPECT_EQ(ok("toggle_favorite", R"({"id":"id:/lib/a/two.PNG","isFavorite":true})"), "null");
    EXPECT_EQ(paths_of(ok("get_items", filter_json(R"("only_favorites":true)").c_str())),
              std::vector<std::string>{"/lib/a/two.PNG"});
    // an unknown id changes nothing and is no error
    EXPECT_EQ(ok("toggle_favorite", R"({"id":"nope","isFavorite":true})"), "null");
    // a missing flag: the body does not run
    EXPECT_EQ(err("toggle_favorite", R"({"id":"id:/lib/a/two.PNG"})"),
              "invalid args `isFavorite` for command `toggle_favorite`: command toggle_favorite missing "
              "required key isFavorite");
    EXPECT_EQ(err("toggle_favorite", R"({"isFavorite":false})"),
              "invalid args `id` for command `toggle_favorite`: command toggle_favorite missing required key id");
    // The mark set at the start must still be the single one after the unknown id and the two
    // refused calls.
    EXPECT_EQ(paths_of(ok("get_items", filter_json(R"("only_favorites":true)").c_str())).size(), 1u);
    EXPECT_EQ(ok("toggle_favorite", R"({"id":"id:/lib/a/two.PNG","isFavorite":false})"), "null");
    // Taking the mark away leaves an empty array, not null or an error.
    EXPECT_EQ(ok("get_items", filter_json(R"("only_favorites":true)").c_str()), "[]");
}

TEST_F(CatalogCommands, ItemMetadataAndItsColumnRules) {
    // The whole text is compared, which fixes the key order, the explicit nulls for absent fields
    // and the number format: the float weight 0.8f is written as 0.8 and the scale 7.0f keeps its
    // ".0".
    EXPECT_EQ(ok("get_item_metadata", R"({"id":"id:/lib/a/one.png"})"),
              R"({"tool_type":"sdwebui","positive_prompt":"a red fox","negative_prompt":null,)"
              R"("model_name":null,"loras":[{"name":"detail","weight":0.8}],"seed":42,"steps":20,)"
              R"("sampler":null,"cfg_scale":7.0,"raw_workflow_json":null,"raw_parameters_text":null,)"
              R"("tags":["fox"]})");
    // An item without metadata and an id that is not in the catalog give the same null, so a
    // caller cannot tell the two apart from this answer.
    EXPECT_EQ(ok("get_item_metadata", R"({"id":"id:/lib/a/two.PNG"})"), "null");
    EXPECT_EQ(ok("get_item_metadata", R"({"id":"unknown"})"), "null");
    EXPECT_EQ(err("get_item_metadata", R"({"id":7})"),
              "invalid args `id` for command `get_item_metadata`: invalid type: integer `7`, expected a string");

    // Stored columns that do not read: a text seed is absent, bad LoRA JSON
    // an empty list, an integer cfg_scale a float, steps out of range absent.
    ASSERT_TRUE(db().with_connection([](sqlite3* c) -> Result<void> {
        // Each value breaks one reading rule. 4294967296 is 2^32, one more than an unsigned 32-bit
        // number holds. The tags text starts with a valid array but has an "x" after it, so it
        // counts as unreadable as a whole and does not give ["a"].
        const char* sql =
            "UPDATE metadata SET seed = 'x', loras_json = '{not json', cfg_scale = 5, steps = 4294967296, "
            "tags_json = '[\"a\"] x' WHERE item_id = 'id:/lib/a/one.png'";
        // Returning the error makes the surrounding assertion fail at once, before the checks
        // below read columns that were never changed.
        if (sqlite3_exec(c, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return make_error(sqlite3_errmsg(c));
        return {};
    }));
    // One unreadable column does not spoil the record: the call still succeeds, with null for the
    // bad numbers and an empty array for the bad lists.
    auto meta = Json::parse(ok("get_item_metadata", R"({"id":"id:/lib/a/one.png"})"));
    EXPECT_TRUE(meta.at("seed").is_null());
    EXPECT_EQ(meta.at("loras"), Json::array());
    EXPECT_TRUE(meta.at("steps").is_null());
    EXPECT_EQ(meta.at("tags"), Json::array());
    // This looks at the raw text because parsed JSON numbers compare by value, where 5 and 5.0 are
    // equal and a lost ".0" would go unseen.
    EXPECT_EQ(ok("get_item_metadata", R"({"id":"id:/lib/a/one.png"})").find("\"cfg_scale\":5.0") !=
                  std::string::npos,
              true);
}

TEST_F(CatalogCommands, WatchedFoldersAndExtensionCounts) {
    // The command takes no arguments, so even an array in their place is accepted and has no
    // effect.
    EXPECT_EQ(ok("get_watched_folders", R"(["ignored"])"), R"(["/lib/a","/lib/ab"])");
    struct Case {
        const char* args;
        Json want;
    };
    // The stored extensions "png" and "PNG" are counted apart but both answered in lower case,
    // hence two entries of ["png",1] and not one of 2. A missing, null or empty folder counts the
    // whole catalog, and an unknown folder gives an empty array.
    const Case cases[] = {
        {"{}", Json::parse(R"([["png",1],["png",1],["mp4",1],["jpg",1]])")},
        {R"({"folderPath":null})", Json::parse(R"([["png",1],["png",1],["mp4",1],["jpg",1]])")},
        {R"({"folderPath":""})", Json::parse(R"([["png",1],["png",1],["mp4",1],["jpg",1]])")},
        // by whole components: /lib/ab does not count under /lib/a
        {R"({"folderPath":"/lib/a"})", Json::parse(R"([["png",1],["png",1],["mp4",1]])")},
        {R"({"folderPath":"/lib/a/"})", Json::parse(R"([["png",1],["png",1],["mp4",1]])")},
        {R"({"folderPath":"/lib/a/sub"})", Json::parse(R"([["mp4",1]])")},
        {R"({"folderPath":"/elsewhere"})", Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto got = Json::parse(ok("get_extension_counts", c.args));
        // equal counts come in SQLite's order: compare as sets
        std::multiset<std::string> g, w;
        // A multiset keeps both equal png entries. A plain set would fold them into one and miss
        // an answer that had lost one of them.
        for (auto& p : got) g.insert(p.dump());
        for (auto& p : c.want) w.insert(p.dump());
        EXPECT_EQ(g, w);
    }
    EXPECT_EQ(err("get_extension_counts", R"({"folderPath":3})"),
              "invalid args `folderPath` for command `get_extension_counts`: invalid type: integer `3`, "
              "expected a string");
}

TEST_F(CatalogCommands, SubfoldersFromCatalogAndFromDisk) {
    // Without a parent, the folders come from the catalog and each counts just the items directly
    // in it: /lib/a has 2, and three.mp4 counts under /lib/a/sub. A null parent means the same as
    // none.
    EXPECT_EQ(ok("get_subfolders"), R"([["/lib/a",2],["/lib/a/sub",1],["/lib/ab",1]])");
    EXPECT_EQ(ok("get_subfolders", R"({"parentFolder":null})"),
              R"([["/lib/a",2],["/lib/a/sub",1],["/lib/ab",1]])");

    // On disk: B, a, c as folders, a link to a folder and a file; the
    // catalog holds items in a (only files), in a/deep and in a sibling "ab".
    const fs::path root = dir_ / "tree";
    // Creating a/deep creates a as well. The capital B is there to show the order of the names.
    for (const char* d : {"B", "a/deep", "ab", "c"}) fs::create_directories(root / d);
    fs::create_directory_symlink(root / "c", root / "J");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the command lists the folder.
    std::ofstream(root / "file.png") << "x";
    const std::string r = root.string();
    ASSERT_TRUE(db().upsert_items_batch({
        make_item(r + "/a", "1.png", MediaType::Image, 1, 1),
        make_item(r + "/a", "2.png", MediaType::Image, 2, 1),
        make_item(r + "/a/deep", "3.png", MediaType::Image, 3, 1),
        make_item(r + "/ab", "4.png", MediaType::Image, 4, 1),
    }));
    // With a parent, the folders come from the disk and a count covers everything below: a has its
    // own 2 items plus 1 in a/deep, so 3, without the item in ab. Folders with no items appear
    // with 0, the link J and the file are left out, and B comes before a because upper case sorts
    // first by byte value.
    const std::string want = "[[\"" + r + "/B\",0],[\"" + r + "/a\",3],[\"" + r + "/ab\",1],[\"" + r + "/c\",0]]";
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + r + "\"}").c_str()), want);
    // a trailing separator is not doubled
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + r + "/\"}").c_str()), want);
    // a folder holding only files, a file, a missing folder
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + r + "/a/deep\"}").c_str()), "[]");
    // A parent that is a file or does not exist gives an empty list and not an error, the same
    // answer as a folder without subfolders.
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + r + "/file.png\"}").c_str()), "[]");
    EXPECT_EQ(ok("get_subfolders", R"({"parentFolder":"/no/such/folder"})"), "[]");
    // a link given as the parent is followed
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + r + "/J\"}").c_str()), "[]");
}

TEST_F(CatalogCommands, SubfolderNamesThatAreNotUtf8AreReplaced) {
    const fs::path root = dir_ / "bytes";
    // The byte 0xFF occurs nowhere in valid UTF-8, yet Linux allows it in a file name. JSON text
    // must be valid Unicode, so such a name cannot go into an answer as it is.
    fs::create_directories(root / std::string("bad\xff"));
    // The three bytes EF BF BD are the UTF-8 form of U+FFFD, the replacement character: one bad
    // byte becomes one such character and the folder is still listed.
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + root.string() + "\"}").c_str()),
              "[[\"" + root.string() + "/bad\xEF\xBF\xBD\",0]]");
}

TEST_F(CatalogCommands, ClearDatabaseKeepsWatchedFolders) {
    // An entry is put in first so that the size of 0 checked further down proves the cache was
    // emptied along with the catalog.
    ASSERT_TRUE(state_->cache->put("k", {1, 2}));
    EXPECT_EQ(ok("clear_database", "[1,2]"), "null");
    EXPECT_EQ(ok("get_items", filter_json("").c_str()), "[]");
    EXPECT_EQ(ok("get_item_metadata", R"({"id":"id:/lib/a/one.png"})"), "null");
    EXPECT_EQ(ok("get_subfolders"), "[]");
    EXPECT_EQ(ok("get_watched_folders"), R"(["/lib/a","/lib/ab"])");
    EXPECT_EQ(state_->cache->size().value(), 0u);
    // Starts at -1 so that a query that yields no row cannot be taken for an empty table.
    int64_t fts = -1;
    ASSERT_TRUE(db().with_connection([&](sqlite3* c) -> Result<void> {
        sqlite3_stmt* st = nullptr;
        // Neither count can be negative, so the sum is 0 only if the search index and the metadata
        // table are both empty. Rows left in either would belong to items that are gone.
        sqlite3_prepare_v2(c, "SELECT (SELECT COUNT(*) FROM items_fts) + (SELECT COUNT(*) FROM metadata)", -1,
                           &st, nullptr);
        // If the statement could not be prepared, st is null, the step reports misuse and fts
        // keeps its -1, which fails the check below.
        if (sqlite3_step(st) == SQLITE_ROW) fts = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return {};
    }));
    EXPECT_EQ(fts, 0);
}

// Pairs of folders in which one name would match the other under a careless comparison: /x/yz
// begins with /x/y, and as SQL LIKE patterns /x/a_b matches /x/aXb and /x/100% matches /x/1000.
// The times 1 to 7 follow the order of insertion, so an oldest-first list comes back in the order
// written here.
class RemoveWatchedFolder : public test::CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_TRUE(db().upsert_items_batch({
            make_item("/x/y", "a.png", MediaType::Image, 1, 1),
            make_item("/x/y/deep", "b.png", MediaType::Image, 2, 1),
            make_item("/x/yz", "sibling.png", MediaType::Image, 3, 1),
            make_item("/x/a_b", "under.png", MediaType::Image, 4, 1),
            make_item("/x/aXb", "wild.png", MediaType::Image, 5, 1),
            make_item("/x/100%", "pct.png", MediaType::Image, 6, 1),
            make_item("/x/1000", "digits.png", MediaType::Image, 7, 1),
        }));
        // The empty text and "/" go in through the database directly, which takes them as they
        // are; the command under test treats both as special cases.
        for (const char* f : {"/x/y", "/x/a_b", "/x/100%", "", "/"}) ASSERT_TRUE(db().add_watched_folder(f));
        ASSERT_TRUE(db().set_favorite("id:/x/yz/sibling.png", true));
    }
    std::vector<std::string> remaining() {
        auto all = paths_of(ok("get_items", filter_json("", "date_asc").c_str()));
        return all;
    }
};

TEST_F(RemoveWatchedFolder, TakesOnlyTheFolderAndWhatLiesBelow) {
    // Without removeItems the items go too, and the item in /x/y/deep goes with its parent. A null
    // removeItems, used further down, acts the same.
    EXPECT_EQ(ok("remove_watched_folder", R"({"folderPath":"/x/y"})"), "null");
    EXPECT_EQ(remaining(), (std::vector<std::string>{"/x/yz/sibling.png", "/x/a_b/under.png", "/x/aXb/wild.png",
                                                     "/x/100%/pct.png", "/x/1000/digits.png"}));
    // the sibling keeps its favourite mark
    EXPECT_EQ(paths_of(ok("get_items", filter_json(R"("only_favorites":true)").c_str())),
              std::vector<std::string>{"/x/yz/sibling.png"});
    // "_" and "%" in a folder name are plain characters
    EXPECT_EQ(ok("remove_watched_folder", R"({"folderPath":"/x/a_b","removeItems":null})"), "null");
    EXPECT_EQ(ok("remove_watched_folder", R"({"folderPath":"/x/100%"})"), "null");
    // Had the names been used as patterns, wild.png and digits.png would be missing here.
    EXPECT_EQ(remaining(), (std::vector<std::string>{"/x/yz/sibling.png", "/x/aXb/wild.png", "/x/1000/digits.png"}));
    // Entries come back in the order they were added, and the two special ones are untouched by
    // the removals.
    EXPECT_EQ(ok("get_watched_folders"), R"(["","/"])");
}

TEST_F(RemoveWatchedFolder, RootTextRemovesNoItemsAndAnEmptyTextIsRefused) {
    // The refusal ends in the folder text itself, which is empty here, so the message stops after
    // the colon and space.
    EXPECT_EQ(err("remove_watched_folder", R"({"folderPath":""})"), "Folder path must be absolute: ");
    // Every absolute path lies below "/", so removing its items would empty the catalog. The entry
    // is dropped from the list, but all seven items stay even though removeItems is true.
    EXPECT_EQ(ok("remove_watched_folder", R"({"folderPath":"/","removeItems":true})"), "null");
    EXPECT_EQ(remaining().size(), 7u);
    // The refused call left its empty entry in the list, while "/" is gone.
    EXPECT_EQ(ok("get_watched_folders"), R"(["/x/y","/x/a_b","/x/100%",""])");
}

TEST_F(RemoveWatchedFolder, KeepsItemsWhenAskedAndChecksItsArguments) {
    // An explicit false separates the two effects: the folder leaves the list and its items stay
    // in the catalog.
    EXPECT_EQ(ok("remove_watched_folder", R"({"folderPath":"/x/y","removeItems":false})"), "null");
    EXPECT_EQ(remaining().size(), 7u);
    EXPECT_EQ(ok("get_watched_folders"), R"(["/x/a_b","/x/100%","","/"])");
    // A removeItems of the wrong type stops the call before anything is removed; it is not taken
    // as absent. The folderPath key is matched exactly, so folder_path counts as missing.
    EXPECT_EQ(err("remove_watched_folder", R"({"folderPath":"/x/a_b","removeItems":"no"})"),
              "invalid args `removeItems` for command `remove_watched_folder`: invalid type: string \"no\", "
              "expected a boolean");
    EXPECT_EQ(err("remove_watched_folder", R"({"folder_path":"/x/a_b"})"),
              "invalid args `folderPath` for command `remove_watched_folder`: command remove_watched_folder "
              "missing required key folderPath");
    EXPECT_EQ(ok("get_watched_folders"), R"(["/x/a_b","/x/100%","","/"])");
}

TEST_F(CatalogCommands, CatalogErrorsPassThroughUnchanged) {
    ASSERT_TRUE(db().with_connection([](sqlite3* c) -> Result<void> {
        // One call runs the four statements in order. The commands afterwards meet a database that
        // is open but has no tables.
        sqlite3_exec(c, "DROP TABLE items_fts; DROP TABLE metadata; DROP TABLE items; DROP TABLE watched_folders",
                     nullptr, nullptr, nullptr);
        return {};
    }));
    // The message is SQLite's own, with no command name or other text put before it.
    EXPECT_EQ(err("get_items", filter_json("").c_str()), "no such table: items");
    EXPECT_EQ(err("get_watched_folders"), "no such table: watched_folders");
    EXPECT_EQ(err("get_subfolders"), "no such table: items");
    // with a parent the per-child failure only counts 0
    fs::create_directories(dir_ / "p" / "child");
    // The child is found on disk and only its count needs the catalog. The failed count becomes 0,
    // so the call succeeds even with the items table gone.
    EXPECT_EQ(ok("get_subfolders", ("{\"parentFolder\":\"" + (dir_ / "p").string() + "\"}").c_str()),
              "[[\"" + (dir_ / "p/child").string() + "\",0]]");
}

TEST_F(CatalogCommands, ConcurrentCallsEachGetTheirOwnAnswer) {
    // Many calls in flight at once, each answered exactly once with its own
    // result.
    constexpr int kCalls = 64;
    std::mutex mutex;
    std::map<int, CommandAnswer> answers;
    std::condition_variable cv;
    for (int i = 0; i < kCalls; ++i) {
        // Odd calls ask for i % 4 + 1 items, which is 2 for i = 1 and 4 for i = 3, and even calls
        // ask for metadata. An answer delivered to the wrong call is thus likely to have the wrong
        // size or shape.
        std::string args = i % 2 ? filter_json("\"limit\":" + std::to_string(i % 4 + 1))
                                 : std::string(R"({"id":"id:/lib/a/one.png"})");
        const char* name = i % 2 ? "get_items" : "get_item_metadata";
        // The sink may run on a pool thread, so it takes i by value, as the loop variable changes
        // and ends. The map, mutex and condition variable are captured by reference and must
        // outlive the calls.
        dispatcher_->dispatch(CommandCall{name, Json::parse(args), [&, i](CommandAnswer a) {
                                              std::lock_guard lock(mutex);
                                              // emplace refuses a key that is already there, so a
                                              // second answer to the same call fails here.
                                              EXPECT_TRUE(answers.emplace(i, std::move(a)).second);
                                              // Notifying with the mutex held means the test
                                              // cannot see the last answer and leave, destroying
                                              // cv, while this call is still using it.
                                              cv.notify_all();
                                          }});
    }
    std::unique_lock lock(mutex);
    // The condition is tested before the first wait, so answers that came in earlier are counted.
    // The time limit turns a lost answer into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return answers.size() == kCalls; }));
    for (auto& [i, a] : answers) {
        ASSERT_TRUE(a.ok) << a.text;
        if (i % 2)
            EXPECT_EQ(Json::parse(a.text).size(), size_t(i % 4 + 1)) << i;
        else
            EXPECT_EQ(Json::parse(a.text).at("seed"), 42) << i;
    }
}

}  // namespace
}  // namespace tessary
