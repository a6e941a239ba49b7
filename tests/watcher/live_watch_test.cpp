// The watcher on real inotify, with short waits. Each test starts and closes
// its own watcher, so every descriptor is closed again.
#include <gtest/gtest.h>
#include <dirent.h>

#include <filesystem>

#include "db/database.hpp"
#include "watch_fixture.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/inotify_watcher.hpp"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::contains;
using testing::RecordingApp;
using testing::sync_totals;
using testing::TempTree;

size_t open_descriptors() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
}

WatcherTiming fast_timing() {
    WatcherTiming t;
    t.stable_delay = 5ms;
    t.batch_poll = 5ms;
    t.batch_quiet = 40ms;
    t.batch_max_age = 200ms;
    return t;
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

    TempTree data;
    TempTree tree;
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
    TempTree outside;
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

}  // namespace
}  // namespace tessary
