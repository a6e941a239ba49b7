/*
 * Runs the scan, rescan, cleanup and preview commands through a dispatcher on a temporary folder
 * tree. A test usually writes files, registers or scans a folder, changes the disk or the catalog,
 * and runs a command again. It then compares the command's answer, the stored paths and the events
 * meant for the page. Tests that need live watching start the watcher themselves; the others work
 * without one.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "commands/command_fixture.hpp"
#include "platform/folder_walk.hpp"
#include "watch_fixture.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {
namespace {

using testing::RecordingApp;
using testing::TempFolder;

// Swaps the fixture's dispatcher for one that reports to a recording app. The dispatcher shares
// state_ with the test, so a test can look into the watcher or replace the catalog behind the
// commands.
class ScanCommands : public test::CommandFixture {
protected:
    void SetUp() override {
        // The base goes first, since the dispatcher below is built from its state and pool.
        CommandFixture::SetUp();
        app = std::make_shared<RecordingApp>();
        dispatcher_ = std::make_unique<Dispatcher>(state_, app, pool_);
    }
    void TearDown() override {
        // The watcher is closed while the base fixture's state is still there. This also runs
        // after tests that never started one.
        close_folder_watcher(*state_->watcher);
        CommandFixture::TearDown();
    }
    // Building the argument through Json escapes quotes and control characters in the path. The
    // whole answer is returned, so a test can examine refusals as well as successes.
    CommandAnswer run(const std::string& name, const std::string& folder) {
        return call(name, CallArgs(Json{{"folderPath", folder}}));
    }
    Json quick() { return Json::parse(ok("quick_rescan")); }
    // Gives the progress counts in the order they were sent. The app keeps its events for the
    // whole test, so counts from earlier commands stay in the list.
    std::vector<uint64_t> progress_currents() {
        std::vector<uint64_t> out;
        for (auto& e : app->named("scan-progress"))
            out.push_back(Json::parse(e.payload)["current"].get<uint64_t>());
        return out;
    }
    size_t stored() { return db().get_path_mtimes()->size(); }

    std::shared_ptr<RecordingApp> app;
    TempFolder tree;
};

TEST_F(ScanCommands, QuickRescanWithoutFoldersAnswersZeros) {
    // The whole text is compared, so the order of the fields and the form 0.0 of the durations are
    // part of what is fixed here.
    EXPECT_EQ(ok("quick_rescan"),
              "{\"added\":0,\"updated\":0,\"deleted\":0,\"total_scanned\":0,"
              "\"duration_discovery_ms\":0.0,\"duration_parse_ms\":0.0,\"duration_db_ms\":0.0,"
              "\"total_duration_ms\":0.0}");
    EXPECT_TRUE(app->events().empty());
}

TEST_F(ScanCommands, QuickRescanTouchesOnlyWhatChanged) {
    for (int i = 0; i < 1234; ++i) tree.write("n" + std::to_string(i) + ".txt", "x");
    // Walked and queued every time, never stored, so never counted.
    tree.write("notes.psd");
    tree.write("empty.png", "");
    ASSERT_TRUE(db().add_watched_folder(tree.root()));

    Json first = quick();
    EXPECT_EQ(first["added"], 1234);
    EXPECT_EQ(first["total_scanned"], 1236);
    // Progress counts records, in steps of 500 and once at the end: 500, 1000, 1234. The two files
    // without a record appear only in the total above, 1234 + 2 = 1236.
    EXPECT_EQ(progress_currents(), (std::vector<uint64_t>{500, 1000, 1234}));
    EXPECT_EQ(stored(), 1234u);

    // Nothing changed: nothing to report, and no progress for the page to
    // take for a finished scan.
    Json same = quick();
    EXPECT_EQ(same["added"], 0);
    EXPECT_EQ(same["updated"], 0);
    // Still the three counts of the first run, so the second run sent none.
    EXPECT_EQ(progress_currents().size(), 3u);

    const std::string touched = tree.path("n7.txt");
    // This time is earlier than the stored one, which must count as a change just as a later time
    // does.
    testing::set_mtime(touched, 1500000000);
    std::filesystem::remove(tree.path("n8.txt"));
    // Emptied: its changed time queues it, but it gives no record.
    tree.write("n9.txt", "");
    testing::set_mtime(tree.path("n9.txt"), 1500000000);
    Json second = quick();
    EXPECT_EQ(second["added"], 0);
    // Only n7 is updated and only n8 deleted. The emptied n9 is still on disk, so its old item is
    // kept, and it is still walked: 1236 - 1 = 1235.
    EXPECT_EQ(second["updated"], 1);
    EXPECT_EQ(second["deleted"], 1);
    EXPECT_EQ(second["total_scanned"], 1235);
    EXPECT_EQ(db().get_path_mtimes()->at(touched), 1500000000);

    // A nested watched folder is walked twice.
    tree.write("inner/a.txt");
    ASSERT_TRUE(db().add_watched_folder(tree.path("inner")));
    Json third = quick();
    // The one new file is reached through the outer and the inner folder, so it counts as added
    // twice, and the total is 1235 + 2 = 1237.
    EXPECT_EQ(third["added"], 2);
    EXPECT_EQ(third["total_scanned"], 1237);
}

TEST_F(ScanCommands, AnItemKeepsTheDateItWasFirstCatalogedWith) {
    const std::string p = tree.write("lib/render.txt", "x");
    testing::set_mtime(p, 1683000000);  // an older file, copied in
    ASSERT_EQ(run("scan_folder", tree.path("lib")).text, "1");
    // Reads the single item back through the page's own command and returns its created and
    // modified times, in that order.
    auto dates = [&] {
        Json items = Json::parse(ok("get_items", R"({"filter":{"only_favorites":false,"only_with_metadata":false,"sort_by":"date_desc","limit":10,"offset":0}})"));
        EXPECT_EQ(items.size(), 1u);
        return std::pair{items[0]["created_at"].get<int64_t>(), items[0]["modified_at"].get<int64_t>()};
    };
    EXPECT_EQ(dates(), std::pair(int64_t{1683000000}, int64_t{1683000000}));

    // Dated back later: the rescan stores the new time and keeps the date.
    testing::set_mtime(p, 1600000000);
    EXPECT_EQ(quick()["updated"], 1);
    // A record built afresh would be dated 1600000000, the earlier of birth and last write. The
    // rescan must therefore keep the stored date and not take the new record's.
    EXPECT_EQ(dates(), std::pair(int64_t{1683000000}, int64_t{1600000000}));
}

TEST_F(ScanCommands, UnreadableRootKeepsItsItems) {
    const std::string disk = tree.path("disk");
    tree.write("disk/a.txt");
    tree.write("disk/b.txt");
    tree.write("elsewhere/c.txt");
    ASSERT_TRUE(db().add_watched_folder(disk));
    quick();
    // The file in elsewhere lies outside the watched folder and is not stored.
    ASSERT_EQ(stored(), 2u);

    // The disk is unplugged: neither command takes its files for deleted.
    std::filesystem::rename(disk, tree.path("unplugged"));
    EXPECT_EQ(quick()["deleted"], 0);
    EXPECT_EQ(ok("cleanup_missing_items"), "0");
    EXPECT_EQ(stored(), 2u);

    // Back again with one file gone: that one goes.
    std::filesystem::rename(tree.path("unplugged"), disk);
    std::filesystem::remove(tree.path("disk/b.txt"));
    EXPECT_EQ(ok("cleanup_missing_items"), "1");
    EXPECT_EQ(stored(), 1u);
}

TEST_F(ScanCommands, CleanupRemovesMissingAndUnwatchedItems) {
    const std::string kept = tree.write("lib/a.txt");
    const std::string outside = tree.write("other/b.txt");
    const std::string sibling = tree.write("libOld/c.txt");
    // Stored with its trailing slash, as the catalog is called directly here. The folder must
    // still cover lib/a.txt, and must not cover libOld/c.txt, whose path merely begins with the
    // same letters.
    ASSERT_TRUE(db().add_watched_folder(tree.path("lib") + "/"));
    ASSERT_EQ(run("scan_temp_folder", tree.root()).ok, true);  // builds, stores nothing
    EXPECT_EQ(stored(), 0u);
    std::vector<MediaItem> items;
    for (const auto& p : {kept, outside, sibling, tree.path("lib/gone.txt")}) {
        MediaItem m = test::make_item(std::filesystem::path(p).parent_path(),
                                      std::filesystem::path(p).filename(), MediaType::Text, 1, 1);
        m.path = p;
        items.push_back(m);
    }
    ASSERT_TRUE(db().upsert_items_batch(items));
    // The three are the file outside, the one in the sibling folder, and gone.txt, which is under
    // the watched folder but not on disk.
    EXPECT_EQ(ok("cleanup_missing_items"), "3");
    EXPECT_EQ(db().get_path_mtimes()->count(kept), 1u);
    EXPECT_EQ(ok("cleanup_missing_items"), "0");

    // With no watched folder every item goes, existing files included.
    ASSERT_TRUE(db().delete_watched_folder(tree.path("lib") + "/", false));
    EXPECT_EQ(ok("cleanup_missing_items"), "1");
}

TEST_F(ScanCommands, NamesThatAreNotUtf8SurviveCleanupAndRescans) {
    const std::string native = tree.write("sub\xff/caf\xe9.txt", "x");
    const std::string text = tree.path("sub\xef\xbf\xbd/caf\xef\xbf\xbd.txt");
    EXPECT_EQ(platform::locate_catalog_path(text).native, native);
    EXPECT_EQ(platform::locate_catalog_path(text).presence, platform::Presence::file);
    // The folder part still leads to the real folder, but no file in it reads as this text. The
    // item is gone and must not be matched with its neighbour.
    EXPECT_EQ(platform::locate_catalog_path(tree.path("sub\xef\xbf\xbd/other\xef\xbf\xbd.txt")).presence, platform::Presence::gone);
    ASSERT_EQ(run("scan_folder", tree.root()).text, "1");
    ASSERT_EQ(db().get_path_mtimes()->count(text), 1u);
    // The stored text names no file byte for byte. Without the way back to the native name,
    // cleanup would delete the item although its file exists.
    EXPECT_EQ(ok("cleanup_missing_items"), "0");
    Json r = quick();
    EXPECT_EQ(r["deleted"], 0);
    // The walk meets the native name, which must be turned into the stored text before comparing,
    // or the file would look new each time.
    EXPECT_EQ(r["added"], 0);
    EXPECT_EQ(stored(), 1u);
}

TEST_F(ScanCommands, ScanFolderAndRescanAll) {
    tree.write("a/1.txt");
    tree.write("a/2.txt");
    tree.write("b/3.txt");
    EXPECT_EQ(run("scan_folder", tree.path("a")).text, "2");
    EXPECT_EQ(run("scan_folder", tree.path("b")).text, "1");
    // Asked for by name, a missing folder is an error; the rescan of all folders below passes over
    // it instead.
    auto missing = run("scan_folder", tree.path("none"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "Folder does not exist");
    std::filesystem::remove_all(tree.path("b"));
    EXPECT_EQ(ok("rescan_all_folders"), "2");  // the missing folder is skipped
}

TEST_F(ScanCommands, RescanUnparsedMetadataRebuildsExistingFiles) {
    const std::string png = tree.path("gen.png");
    std::filesystem::copy_file(std::string(TESSARY_SHARED_DIR) +
                                   "/fixtures/third-party/sd-parsers/sdwebui/automatic1111_cropped.png",
                               png);
    // Both items are put into the catalog directly, so no scan has read the picture yet.
    MediaItem stale = test::make_item(tree.root(), "gen.png", MediaType::Image, 1, 1);
    stale.path = png;
    MediaItem gone = test::make_item(tree.root(), "gone.png", MediaType::Image, 1, 1);
    ASSERT_TRUE(db().upsert_items_batch({stale, gone}));
    EXPECT_EQ(ok("rescan_unparsed_metadata"), "1");
    // Progress counts the rebuilt item alone, as the answer does, and not the one whose file is
    // missing.
    EXPECT_EQ(progress_currents(), std::vector<uint64_t>{1});
    EXPECT_EQ(stored(), 2u);  // the missing file's item stays
}

TEST_F(ScanCommands, TemporaryFolderPreview) {
    start_folder_watcher(*state_->watcher, app, state_->db);
    const std::string f = tree.write("pics/a.txt");
    tree.write("pics/b.psd");
    // A path to a single file is accepted too and gives a list of one.
    auto single = Json::parse(run("scan_temp_folder", f).text);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]["path"], f);
    auto folder = Json::parse(run("scan_temp_folder", tree.path("pics")).text);
    EXPECT_EQ(folder.size(), 1u);
    EXPECT_EQ(stored(), 0u);
    EXPECT_TRUE(app->named("scan-progress").empty());
    // The file preview and the folder preview each left an entry.
    EXPECT_EQ(state_->watcher->temp_folders->folders.size(), 2u);

    auto missing = run("scan_temp_folder", tree.path("none"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "Directory does not exist");
    EXPECT_EQ(run("unwatch_temp_folder", tree.path("pics")).text, "null");
    EXPECT_EQ(run("unwatch_temp_folder", tree.path("never")).text, "null");
    // One call for the folder cleared both entries, and the call for a folder never previewed was
    // no error.
    EXPECT_TRUE(state_->watcher->temp_folders->folders.empty());
}

TEST_F(ScanCommands, FolderArgumentsAreAbsoluteAndStoredInTheirNormalForm) {
    tree.write("lib/sub/a.txt");
    tree.write("lib/b.txt");
    // The normal form that each spelling below must come down to; lib/sub/.. loses both of its
    // last parts and becomes lib.
    const std::string lib = tree.path("lib");
    // One folder however it is typed: one watched folder, its items once.
    for (const std::string& typed :
         {lib + "/", "/" + lib, tree.root() + "/./lib", lib + "/sub/..", tree.root() + "//lib//"})
        EXPECT_EQ(run("scan_folder", typed).text, "2") << typed;
    EXPECT_EQ(ok("get_watched_folders"), "[\"" + lib + "\"]");
    // Items are told apart by their path text, so a folder kept as typed would bring the same two
    // files in again under other paths.
    EXPECT_EQ(stored(), 2u);
    EXPECT_EQ(db().get_path_mtimes()->count(lib + "/sub/a.txt"), 1u);

    // Relative paths and NUL bytes are refused before anything happens.
    const std::string nul = lib + std::string(1, '\0') + "x";
    // A system call reads a path only up to its first NUL byte and would act on lib itself, so
    // such a text has to be refused and not shortened. The removal command is among the four.
    for (const char* command : {"scan_folder", "scan_temp_folder", "unwatch_temp_folder", "remove_watched_folder"}) {
        auto relative = run(command, "lib");
        EXPECT_FALSE(relative.ok) << command;
        EXPECT_EQ(relative.text, "Folder path must be absolute: lib") << command;
        auto with_nul = run(command, nul);
        EXPECT_FALSE(with_nul.ok) << command;
        EXPECT_EQ(with_nul.text, "Folder path must not contain a NUL byte") << command;
    }
    EXPECT_EQ(err("get_subfolders", R"({"parentFolder":"."})"), "Folder path must be absolute: .");
    EXPECT_EQ(err("get_extension_counts", R"({"folderPath":"lib"})"), "Folder path must be absolute: lib");
    // The folder is still listed, so none of the refused calls had an effect.
    EXPECT_EQ(ok("get_watched_folders"), "[\"" + lib + "\"]");

    // Removing it as typed differently removes the one folder with its items.
    EXPECT_EQ(ok("remove_watched_folder", ("{\"folderPath\":\"" + lib + "/sub/../\"}").c_str()), "null");
    EXPECT_EQ(ok("get_watched_folders"), "[]");
    EXPECT_EQ(stored(), 0u);
}

TEST_F(ScanCommands, LinksAreNeverItemsOfTheWatcherOrTheRescans) {
    start_folder_watcher(*state_->watcher, app, state_->db, testing::fast_timing());
    const std::string a = tree.write("a.txt", "a");
    const std::string b = tree.write("b.txt", "b");
    ASSERT_EQ(run("scan_folder", tree.root()).text, "2");

    // One link leads outside the watched folder and one to a file already cataloged; both have
    // names that pass by extension.
    const std::string secret = tree.path("p.txt"), alias = tree.path("alias.txt");
    std::filesystem::create_symlink("/etc/passwd", secret);
    std::filesystem::create_symlink(a, alias);
    // A cataloged file replaced by a link to a regular file.
    std::filesystem::create_symlink(a, tree.path("swap.tmp"));
    // A rename over an existing file replaces it in one step, so b is never absent. The watcher
    // has to notice that what stands there now is a link, and report b as deleted.
    std::filesystem::rename(tree.path("swap.tmp"), b);
    // Written last, so its arrival is taken as the sign that the link changes before it have been
    // handled. Without it, the checks for absent paths could pass too early.
    const std::string marker = tree.write("marker.txt", "m");
    ASSERT_TRUE(app->wait_for([&](const auto& events) {
        return testing::contains(testing::sync_totals(events).created, marker);
    }));
    auto totals = testing::sync_totals(app->events());
    for (const auto& link : {secret, alias, b}) EXPECT_FALSE(testing::contains(totals.created, link)) << link;
    EXPECT_TRUE(testing::contains(totals.deleted, b));
    const auto stored_paths = *db().get_path_mtimes();
    EXPECT_EQ(stored_paths.size(), 2u);
    EXPECT_EQ(stored_paths.count(a) + stored_paths.count(marker), 2u);

    // Rescans follow the same rule: a link is no file, and an item whose
    // file became a link goes.
    Json r = quick();
    EXPECT_EQ(r["added"], 0);
    // Only a and marker are counted; the three links are left out of the walk itself, not just out
    // of the stored items.
    EXPECT_EQ(r["total_scanned"], 2);
    MediaItem old = test::make_item(tree.root(), "p.txt", MediaType::Text, 1, 1);
    old.path = secret;
    ASSERT_TRUE(db().upsert_items_batch({old}));
    EXPECT_EQ(quick()["deleted"], 1);
    // The rescan has just removed the item, so it is stored again to let cleanup meet the same
    // case.
    ASSERT_TRUE(db().upsert_items_batch({old}));
    EXPECT_EQ(ok("cleanup_missing_items"), "1");
    EXPECT_EQ(stored(), 2u);
}

TEST_F(ScanCommands, TheProgramsOwnFilesAreNeverItems) {
    // A portable install inside the library: its data folder lies in a
    // watched folder, which is also watched through a link.
    auto inside = open_database(tree.path("lib/app/data"));
    ASSERT_TRUE(inside) << inside.error();
    // The commands reach the catalog through state_, so from here on the program's data folder is
    // the one inside the library.
    state_->db = inside.value();
    tree.write("lib/app/data/settings.json", "{}");
    tree.write("lib/app/data/perf.jsonl", "{}");
    tree.write("lib/app/readme.txt");
    tree.write("lib/a.txt");
    std::filesystem::create_symlink(tree.path("lib"), tree.path("AI"));
    // In sorted order, to match the helper below: "a.txt" comes before "app" because a dot sorts
    // before the letter p.
    const std::vector<std::string> items = {tree.path("lib/a.txt"), tree.path("lib/app/readme.txt")};
    auto stored_paths = [&] {
        std::vector<std::string> out;
        const auto times = db().get_path_mtimes();
        for (const auto& [path, time] : times.value()) out.push_back(path);
        std::sort(out.begin(), out.end());
        return out;
    };

    EXPECT_EQ(run("scan_folder", tree.path("lib")).text, "2");
    EXPECT_EQ(stored_paths(), items);
    EXPECT_EQ(quick()["added"], 0);
    EXPECT_EQ(Json::parse(run("scan_temp_folder", tree.path("lib")).text).size(), 2u);
    // Naming the data folder itself does not lift the rule: the scan succeeds and finds nothing.
    EXPECT_EQ(run("scan_folder", tree.path("lib/app/data")).text, "0");
    // A link found inside a folder is no item, but a link given as the folder is followed. Its two
    // files have other path texts, so they are stored as items of their own: 2 + 2 = 4.
    EXPECT_EQ(run("scan_folder", tree.path("AI")).text, "2");
    EXPECT_EQ(stored(), 4u);

    // Items a build without the skip left there go with the next cleanup,
    // under every text that leads to the folder.
    std::vector<MediaItem> leftovers;
    for (const char* dir : {"lib/app/data", "AI/app/data"})
        leftovers.push_back(test::make_item(tree.path(dir), "settings.json", MediaType::Text, 1, 1));
    ASSERT_TRUE(db().upsert_items_batch(leftovers));
    // The settings file exists on disk, so these two rows do not go for being missing; they go
    // because they lie in the data folder.
    EXPECT_EQ(ok("cleanup_missing_items"), "2");
    EXPECT_EQ(stored(), 4u);
    EXPECT_EQ(ok("cleanup_missing_items"), "0");
}

TEST_F(ScanCommands, ScansThatCannotStoreAChunkFailWithTheCatalogsError) {
    const std::string lib = tree.path("lib");
    // More files than one chunk of 500 holds. The second set of 600 gives the later scans
    // something new to store.
    for (int i = 0; i < 600; ++i) tree.write("lib/a" + std::to_string(i) + ".txt", "x");
    ASSERT_EQ(run("scan_folder", lib).text, "600");
    for (int i = 0; i < 600; ++i) tree.write("lib/b" + std::to_string(i) + ".txt", "x");
    auto set_busy_timeout = [&](int ms) {
        // ASSERT_TRUE returns from this lambda alone, so a failure is recorded but the test goes
        // on.
        ASSERT_TRUE(db().with_connection([ms](sqlite3* c) -> Result<void> {
            sqlite3_busy_timeout(c, ms);
            return {};
        }));
    };

    // A second connection holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "tessary.db").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without changing anything, and holds it until
    // the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // With a wait of 50 ms a blocked write gives up soon, and the command fails instead of waiting
    // for the lock.
    set_busy_timeout(50);
    for (const char* command : {"scan_folder", "rescan_all_folders", "quick_rescan", "rescan_unparsed_metadata"}) {
        auto a = std::string(command) == "scan_folder" ? run(command, lib) : call(command);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_EQ(a.text, "database is locked") << command;
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // No file of the second set got in while the lock was held.
    EXPECT_EQ(stored(), 600u);

    // A full disk, by a page limit a little above what the catalog holds.
    ASSERT_TRUE(db().with_connection([](sqlite3* c) -> Result<void> {
        // The page limit belongs to a connection, so it has to be set on the catalog's own. Four
        // pages above the present size leave room for little more.
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c, "PRAGMA page_count", -1, &st, nullptr);
        sqlite3_step(st);
        const std::string limit = "PRAGMA max_page_count = " + std::to_string(sqlite3_column_int64(st, 0) + 4);
        sqlite3_finalize(st);
        sqlite3_exec(c, limit.c_str(), nullptr, nullptr, nullptr);
        return {};
    }));
    for (const char* command : {"scan_folder", "quick_rescan"}) {
        auto a = std::string(command) == "scan_folder" ? run(command, lib) : call(command);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_EQ(a.text, "database or disk is full") << command;
    }
    EXPECT_GE(stored(), 600u);  // what was stored stays
    // Bounds and not an exact number, as how many rows fit into the added pages is not fixed.
    EXPECT_LT(stored(), 1200u);
}

TEST_F(ScanCommands, AFolderWhoseRowCannotBeStoredIsNeitherWatchedNorScanned) {
    start_folder_watcher(*state_->watcher, app, state_->db, testing::fast_timing());
    // Waiting for the start to finish keeps its own registration from mixing with the watch counts
    // checked below.
    ASSERT_TRUE(wait_for_start_registration(*state_->watcher, std::chrono::seconds(10)));
    const std::string lib = tree.path("lib");
    tree.write("lib/old.txt");
    ASSERT_TRUE(db().with_connection([](sqlite3* c) -> Result<void> {
        sqlite3_busy_timeout(c, 50);
        return {};
    }));
    // Another process holds the catalog's write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "tessary.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The folder's row has to be stored before anything else is done with the folder, so this
    // failure must leave neither a watch nor items behind.
    EXPECT_EQ(run("scan_folder", lib).text, "database is locked");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(ok("get_watched_folders"), "[]");
    EXPECT_TRUE(state_->watcher->library_folders->folders.empty());
    {
        // The watcher pointer is read under its mutex, and the block ends the lock before the test
        // goes on to wait for events.
        std::lock_guard lock(state_->watcher->fs_watcher_mutex);
        EXPECT_EQ(state_->watcher->fs_watcher->fs().watch_count(), 0u);
    }
    // A file made there later is cataloged under no folder.
    const std::string later = tree.write("lib/later.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past a batch's age
    EXPECT_TRUE(app->named("media-items-batch-sync").empty());
    EXPECT_EQ(stored(), 0u);
    // Added again once the catalog is free, it is watched and scanned.
    EXPECT_EQ(run("scan_folder", lib).text, "2");
    EXPECT_EQ(state_->watcher->library_folders->folders, std::vector<std::string>{lib});
}

// Calls a hook on each progress event, on the scan's own thread.
class ProgressHook : public AppHandle {
public:
    // The scan waits in this call until the hook returns, so whatever the hook does falls exactly
    // between two chunks.
    Result<void> emit(std::string_view event, std::string payload) override {
        if (event == "scan-progress" && on_progress) on_progress(Json::parse(payload));
        return {};
    }
    std::function<void(const Json&)> on_progress;
};

TEST_F(ScanCommands, RemovingAFolderStopsEveryScanOfIt) {
    const std::string lib = tree.path("lib");
    // Three chunks of 500, so two are still to come when the hook acts on the first.
    for (int i = 0; i < 1500; ++i) tree.write("lib/f" + std::to_string(i) + ".txt", "x");
    auto hook = std::make_shared<ProgressHook>();
    dispatcher_ = std::make_unique<Dispatcher>(state_, hook, pool_);
    // The folder is removed right after the first chunk is stored.
    hook->on_progress = [&](const Json& p) {
        if (p["current"] != 500) return;
        EXPECT_EQ(call("remove_watched_folder", CallArgs(Json{{"folderPath", lib}})).text, "null");
    };
    // The answer counts the 500 stored before the removal; the scan ended there without an error.
    EXPECT_EQ(run("scan_folder", lib).text, "500");
    // The removal took the first chunk's items along. Had the scan gone on, the later chunks would
    // have put items of an unwatched folder back.
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(ok("get_watched_folders"), "[]");

    // The rescan counts only the chunk stored before the removal.
    ASSERT_TRUE(db().add_watched_folder(lib));
    // The hook is still set, so the folder is removed again at 500, this time in the middle of a
    // rescan.
    auto rescan = call("quick_rescan");
    ASSERT_TRUE(rescan.ok);
    EXPECT_EQ(Json::parse(rescan.text)["added"], 500);
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(ok("get_watched_folders"), "[]");
}

}  // namespace
}  // namespace tessary
