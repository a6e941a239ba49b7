// The watcher on real inotify, with short waits. Each test starts and closes
// its own watcher, so every descriptor is closed again.
#include <gtest/gtest.h>
#include <dirent.h>

#include <filesystem>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "db/database.hpp"
#include "platform/tree_watcher.hpp"
#include "watcher/media_builder.hpp"
#include "watch_fixture.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::contains;
using testing::fast_timing;
using testing::RecordingApp;
using testing::sync_totals;
using testing::TempFolder;

size_t open_descriptors() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
}

class LiveWatch : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_database(data.root());
        ASSERT_TRUE(opened) << opened.error();
        db = opened.value();
        app = std::make_shared<RecordingApp>();
    }
    void start(const WatcherTiming& timing = fast_timing()) {
        start_folder_watcher(state, app, db, timing);
        ASSERT_TRUE(state.fs_watcher);
        ASSERT_TRUE(wait_for_start_registration(state, 10s));
    }
    void TearDown() override { close_folder_watcher(state); }

    // Waits until every path is in the created (or deleted) lists.
    bool arrives(const std::vector<std::string>& paths, bool deleted = false) {
        return app->wait_for([&](const std::vector<testing::Event>& events) {
            auto totals = sync_totals(events);
            for (const auto& p : paths)
                if (!contains(deleted ? totals.deleted : totals.created, p)) return false;
            return true;
        });
    }
    bool in_catalog(const std::string& path) {
        auto m = db->get_path_mtimes();
        return m && m->count(path);
    }
    std::vector<std::string> favourites() {
        SearchFilter f;
        f.only_favorites = true;
        f.sort_by = "name_asc";
        f.limit = 100000;
        std::vector<std::string> out;
        const auto items = db->query_items(f);
        for (const auto& item : items.value()) out.push_back(item.path);
        std::sort(out.begin(), out.end());
        return out;
    }
    void mark(const std::string& path) { ASSERT_TRUE(db->set_favorite(media_item_id(path), true)); }

    TempFolder data;
    TempFolder tree;
    DatabasePtr db;
    std::shared_ptr<RecordingApp> app;
    WatcherState state;
};

TEST_F(LiveWatch, CreateRenameAndDeleteReachCatalogAndPage) {
    start();
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    const std::string a = tree.write("a.txt", "first");
    ASSERT_TRUE(arrives({a}));
    EXPECT_TRUE(in_catalog(a));

    const std::string b = tree.path("b.txt");
    std::filesystem::rename(a, b);
    ASSERT_TRUE(arrives({a}, true));
    ASSERT_TRUE(arrives({b}));
    EXPECT_FALSE(in_catalog(a));
    EXPECT_TRUE(in_catalog(b));

    std::filesystem::remove(b);
    ASSERT_TRUE(arrives({b}, true));
    app->wait_for([&](auto&) { return !in_catalog(b); }, 2s);
    EXPECT_FALSE(in_catalog(b));
}

TEST_F(LiveWatch, NewAndRenamedFoldersAreFollowed) {
    start();
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    // A file written right after its folder is made is not missed.
    const std::string quick = tree.write("new/deep/quick.txt", "x");
    ASSERT_TRUE(arrives({quick}));

    std::filesystem::rename(tree.path("new"), tree.path("renamed"));
    const std::string inside = tree.write("renamed/deep/after.txt", "y");
    ASSERT_TRUE(arrives({inside}));

    // A folder moved in from outside is listed once it is watched.
    TempFolder outside;
    outside.write("moved/in.txt", "z");
    std::filesystem::rename(outside.path("moved"), tree.path("moved"));
    ASSERT_TRUE(arrives({tree.path("moved/in.txt")}));
    // Moved out: its later changes are not reported under the old path.
    std::filesystem::rename(tree.path("moved"), outside.path("back"));
    std::this_thread::sleep_for(150ms);  // until the move out has been read
    outside.write("back/late.txt", "w");
    std::this_thread::sleep_for(200ms);
    auto totals = sync_totals(app->events());
    EXPECT_FALSE(contains(totals.created, tree.path("moved/late.txt")));
    EXPECT_FALSE(contains(totals.deleted, tree.path("moved/late.txt")));
}

TEST_F(LiveWatch, ThreeHundredDeletesAtOnce) {
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) files.push_back(tree.write("f" + std::to_string(i) + ".txt", "x"));
    start();
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    for (const auto& f : files) std::filesystem::remove(f);
    ASSERT_TRUE(arrives(files, true));
}

TEST_F(LiveWatch, TemporaryFoldersAreReportedNotStoredAndShareWatches) {
    start();
    const std::string lib_file = tree.path("lib/shared/in-both.txt");
    tree.mkdir("lib/shared");
    tree.mkdir("tmp");
    ASSERT_TRUE(add_library_watch(state, tree.path("lib")));
    ASSERT_TRUE(add_temp_watch(state, tree.path("tmp")));
    ASSERT_TRUE(add_temp_watch(state, tree.path("lib/shared")));
    const std::string temp_file = tree.write("tmp/preview.txt", "x");
    tree.write("lib/shared/in-both.txt", "y");
    ASSERT_TRUE(arrives({temp_file, lib_file}));
    EXPECT_FALSE(in_catalog(temp_file));
    EXPECT_TRUE(in_catalog(lib_file));

    // Closing the preview of a library folder keeps the library's watch.
    ASSERT_TRUE(remove_temp_watch(state, tree.path("lib/shared")));
    const std::string later = tree.write("lib/shared/later.txt", "z");
    ASSERT_TRUE(arrives({later}));
    EXPECT_TRUE(in_catalog(later));
    ASSERT_TRUE(remove_temp_watch(state, tree.path("tmp")));
    tree.write("tmp/unwatched.txt", "q");
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(contains(sync_totals(app->events()).created, tree.path("tmp/unwatched.txt")));
}

TEST_F(LiveWatch, CloseStoresAndReportsWhatIsPending) {
    // The catalog's read connection is the catalog's, open before the watcher.
    ASSERT_TRUE(db->list_watched_folders());
    const size_t before = open_descriptors();
    WatcherTiming slow = fast_timing();
    slow.batch_quiet = 60s;  // nothing would be flushed before the close
    slow.batch_max_age = 60s;
    start(slow);
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    const std::string done = tree.write("done.txt", "x");
    std::this_thread::sleep_for(300ms);  // built and waiting in the writer
    EXPECT_TRUE(app->named("media-items-batch-sync").empty());
    const auto t0 = std::chrono::steady_clock::now();
    close_folder_watcher(state);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    auto totals = sync_totals(app->events());
    EXPECT_TRUE(contains(totals.created, done));
    EXPECT_TRUE(in_catalog(done));
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(LiveWatch, CloseFinishesFilesStillBeingWaitedOn) {
    WatcherTiming slow = fast_timing();
    slow.stable_delay = 10s;  // a worker would wait far past the close
    slow.batch_quiet = 60s;
    slow.batch_max_age = 60s;
    start(slow);
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    const std::string waiting = tree.write("waiting.txt", "x");
    std::this_thread::sleep_for(200ms);
    close_folder_watcher(state);
    EXPECT_TRUE(contains(sync_totals(app->events()).created, waiting));
    EXPECT_TRUE(in_catalog(waiting));
}

TEST_F(LiveWatch, StartWatchesExistingCatalogFolders) {
    ASSERT_TRUE(db->add_watched_folder(tree.root()));
    ASSERT_TRUE(db->add_watched_folder(tree.path("inner")));
    ASSERT_TRUE(db->add_watched_folder(tree.path("gone")));
    tree.mkdir("inner");
    start();
    EXPECT_EQ(state.library_folders->folders,
              (std::vector<std::string>{tree.root(), tree.path("inner")}));
    const std::string f = tree.write("inner/x.txt", "x");
    ASSERT_TRUE(arrives({f}));
}

// The start returns before the catalog's folders are watched. Changes made
// before a folder's watches are in place still reach the catalog and the
// page, and files left alone are not sent again. The changes are made while
// the start waits for the catalog lock to read the folders, so no watch
// exists yet.
TEST_F(LiveWatch, ChangesMadeWhileTheStartRegistersTheWatchesAreCaught) {
    const std::string lib = tree.mkdir("lib");
    const std::string keep = tree.write("lib/keep.txt", "k");
    const std::string edit = tree.write("lib/edit.txt", "e");
    const std::string drop = tree.write("lib/drop.txt", "d");
    const std::string nested_old = tree.write("lib/sub/deep/s.txt", "s");
    std::vector<MediaItem> items;
    for (const auto& p : {keep, edit, drop, nested_old}) items.push_back(build_media_item(p).value());
    ASSERT_TRUE(db->upsert_items_batch(items));
    ASSERT_TRUE(db->add_watched_folder(lib));
    // Older than the start by more than the margin, however late the
    // starting thread runs.
    WatcherTiming timing = fast_timing();
    timing.start_time_margin = 400ms;
    std::this_thread::sleep_for(800ms);

    std::string added, nested_new;
    std::thread starting;
    ASSERT_TRUE(db->with_connection([&](sqlite3*) -> Result<void> {
        starting = std::thread([&] { start_folder_watcher(state, app, db, timing); });
        std::this_thread::sleep_for(20ms);  // the start has begun and waits for the catalog
        added = tree.write("lib/added.txt", "a");
        tree.write("lib/edit.txt", "edited");
        std::filesystem::remove(drop);
        std::filesystem::remove_all(tree.path("lib/sub"));
        nested_new = tree.write("lib/new/n.txt", "n");
        return {};
    }));
    starting.join();
    ASSERT_TRUE(wait_for_start_registration(state, 10s));
    ASSERT_TRUE(arrives({added, edit, nested_new}));
    ASSERT_TRUE(arrives({drop, nested_old}, true));
    EXPECT_TRUE(in_catalog(added) && in_catalog(nested_new) && in_catalog(keep));
    EXPECT_FALSE(in_catalog(drop) || in_catalog(nested_old));
    SearchFilter f;
    f.query = "edit.txt";
    f.sort_by = "date_desc";
    f.limit = 10;
    ASSERT_EQ(db->query_items(f)->size(), 1u);
    EXPECT_EQ(db->query_items(f)->front().file_size, 6u);
    EXPECT_FALSE(contains(sync_totals(app->events()).created, keep));
    // Watched now: a later change comes through the watches.
    const std::string later = tree.write("lib/new/later.txt", "l");
    ASSERT_TRUE(arrives({later}));
}

TEST_F(LiveWatch, TheProgramsOwnDataFolderIsNeverWatched) {
    // The data folder inside the watched folder, listed in the catalog, with
    // files written just before the start (which the start catches up on).
    auto inside = open_database(tree.path("app/data"));
    ASSERT_TRUE(inside) << inside.error();
    db = inside.value();
    ASSERT_TRUE(db->add_watched_folder(tree.root()));
    const std::string before = tree.write("app/before.txt", "b");
    tree.write("app/data/settings.json", "{}");
    start();
    ASSERT_TRUE(arrives({before}));
    EXPECT_EQ(state.fs_watcher->fs().watch_count(), 2u);  // the root and app/
    EXPECT_FALSE(add_library_watch(state, tree.path("app/data")));

    tree.write("app/data/settings.json", "{\"a\":1}");
    tree.write("app/data/notes.txt", "n");
    tree.write("app/data/new/deep.txt", "d");
    const std::string after = tree.write("app/after.txt", "a");
    ASSERT_TRUE(arrives({after}));
    std::this_thread::sleep_for(200ms);  // a batch's time for anything else
    for (const auto& p : sync_totals(app->events()).created)
        EXPECT_EQ(p.find(tree.path("app/data")), std::string::npos) << p;
    EXPECT_EQ(db->get_path_mtimes()->size(), 2u);
}

TEST_F(LiveWatch, ABusyCatalogDelaysABatchAndLosesNothing) {
    start();
    tree.mkdir("lib");
    tree.mkdir("tmp");
    ASSERT_TRUE(add_library_watch(state, tree.path("lib")));
    ASSERT_TRUE(add_temp_watch(state, tree.path("tmp")));
    std::vector<std::string> old_files, new_files;
    for (int i = 0; i < 10; ++i) old_files.push_back(tree.write("lib/old" + std::to_string(i) + ".txt", "o"));
    ASSERT_TRUE(arrives(old_files));

    ASSERT_TRUE(db->with_connection([](sqlite3* c) -> Result<void> {
        sqlite3_busy_timeout(c, 20);
        return {};
    }));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((std::filesystem::path(data.root()) / "tessary.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) new_files.push_back(tree.write("lib/new" + std::to_string(i) + ".txt", "n"));
    for (const auto& f : old_files) std::filesystem::remove(f);
    // A temporary folder's file is reported at once: nothing is stored for it.
    const std::string preview = tree.write("tmp/preview.txt", "p");
    ASSERT_TRUE(arrives({preview}));
    std::this_thread::sleep_for(800ms);  // many refused attempts
    auto told = sync_totals(app->events());
    for (const auto& f : new_files) EXPECT_FALSE(contains(told.created, f)) << f;
    for (const auto& f : old_files) EXPECT_FALSE(contains(told.deleted, f)) << f;
    EXPECT_TRUE(in_catalog(old_files[0]));

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(arrives(new_files));
    ASSERT_TRUE(arrives(old_files, true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("database is locked"), std::string::npos) << err;
    for (const auto& f : new_files) EXPECT_TRUE(in_catalog(f)) << f;
    for (const auto& f : old_files) EXPECT_FALSE(in_catalog(f)) << f;
    EXPECT_FALSE(in_catalog(preview));
}

TEST_F(LiveWatch, RenamesAndMovesCarryFavourites) {
    // A folder made an instant before a file moves in is not watched yet
    // when the move happens; this one is there before.
    tree.mkdir("moved");
    start();
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    const std::string a = tree.write("a.txt", "a");
    const std::string b = tree.write("dir/deep/b.txt", "b");
    const std::string plain = tree.write("dir/plain.txt", "p");
    ASSERT_TRUE(arrives({a, b, plain}));
    mark(a);
    mark(b);

    const std::string a2 = tree.path("moved/a2.txt");
    std::filesystem::rename(a, a2);                                 // a file moved and renamed
    std::filesystem::rename(tree.path("dir"), tree.path("dir2"));   // a folder renamed
    const std::string b2 = tree.path("dir2/deep/b.txt");
    ASSERT_TRUE(arrives({a2, b2, tree.path("dir2/plain.txt")}));
    ASSERT_TRUE(arrives({a, b}, true));
    app->wait_for([&](auto&) { return favourites().size() == 2; }, 2s);
    EXPECT_EQ(favourites(), (std::vector<std::string>{b2, a2}));  // sorted
    // The page is shown the mark with the new items.
    for (const auto& e : app->named("media-items-batch-sync")) {
        auto j = parse_json(e.payload);
        for (const auto& item : (*j)["created"]) {
            const std::string p = item["path"].get<std::string>();
            if (p == a2 || p == b2) {
                EXPECT_TRUE(item["is_favorite"].get<bool>()) << p;
            }
        }
    }
}

TEST_F(LiveWatch, FolderRenamesAndMovesKeepTheCatalogOnTheDisk) {
    TempFolder outside;
    std::vector<std::string> old_paths, new_paths, out_paths;
    for (int i = 0; i < 10; ++i) {
        old_paths.push_back(tree.write("ren/f" + std::to_string(i) + ".txt", "x"));
        new_paths.push_back(tree.path("ren2/f" + std::to_string(i) + ".txt"));
        out_paths.push_back(tree.write("leaving/sub/g" + std::to_string(i) + ".txt", "y"));
    }
    start();
    ASSERT_TRUE(add_library_watch(state, tree.root()));
    for (const auto& f : old_paths) tree.write(f.substr(tree.root().size() + 1), "z");  // cataloged by the watcher
    for (const auto& f : out_paths) tree.write(f.substr(tree.root().size() + 1), "w");
    ASSERT_TRUE(arrives(old_paths));
    ASSERT_TRUE(arrives(out_paths));

    std::filesystem::rename(tree.path("ren"), tree.path("ren2"));
    std::filesystem::rename(tree.path("leaving"), outside.path("left"));
    ASSERT_TRUE(arrives(new_paths));
    // The page is told of each item that went, one path at a time.
    ASSERT_TRUE(arrives(old_paths, true));
    ASSERT_TRUE(arrives(out_paths, true));
    for (size_t i = 0; i < old_paths.size(); ++i) {
        EXPECT_FALSE(in_catalog(old_paths[i])) << old_paths[i];
        EXPECT_TRUE(in_catalog(new_paths[i])) << new_paths[i];
        EXPECT_FALSE(in_catalog(out_paths[i])) << out_paths[i];
    }
    // Files written under the new name are followed too.
    const std::string later = tree.write("ren2/later.txt", "l");
    ASSERT_TRUE(arrives({later}));
}

TEST_F(LiveWatch, AWatchedFolderThatGoesAndComesBackIsFollowedAgain) {
    start();
    const std::string lib = tree.path("lib");
    const std::string deep = tree.path("gone/deeper/lib");
    const std::string first = tree.write("lib/first.txt", "1");
    tree.mkdir("gone/deeper/lib");
    ASSERT_TRUE(add_library_watch(state, lib));
    ASSERT_TRUE(add_library_watch(state, deep));
    ASSERT_TRUE(arrives({tree.write("lib/seen.txt", "s")}));

    // Deleted and made again.
    std::filesystem::remove_all(lib);
    std::filesystem::create_directories(lib);
    const std::string again = tree.write("lib/again.txt", "a");
    ASSERT_TRUE(arrives({again}));

    // Renamed away (its items stay, as for a disk that is away) and back,
    // with what it holds listed again.
    std::filesystem::rename(lib, tree.path("lib.away"));
    tree.write("lib.away/while-away.txt", "w");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(in_catalog(again));
    std::filesystem::rename(tree.path("lib.away"), lib);
    ASSERT_TRUE(arrives({tree.path("lib/while-away.txt")}));
    const std::string back = tree.write("lib/back.txt", "b");
    ASSERT_TRUE(arrives({back}));

    // Its parents gone too: waited for from the nearest folder that is left.
    std::filesystem::remove_all(tree.path("gone"));
    std::filesystem::create_directories(deep);
    const std::string deeper = tree.write("gone/deeper/lib/x.txt", "x");
    ASSERT_TRUE(arrives({deeper}));
    EXPECT_TRUE(in_catalog(deeper));
}

}  // namespace
}  // namespace tessary
