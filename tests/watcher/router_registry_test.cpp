/*
 * Sorts file change events into work for existing files and removals for vanished ones, and keeps
 * the lists of watched folders in step with the live watches. The router test feeds events for
 * real paths and collects what comes out of two callbacks. The registry tests add and remove
 * folders, then compare the lists and the number of watches. Library and temporary folders have
 * separate lists but share watches, which is why a removal from one list may leave the count
 * unchanged.
 */
#include <gtest/gtest.h>

#include "platform/tree_watcher.hpp"
#include "watch_fixture.hpp"
#include "watcher/change_router.hpp"
#include "watcher/folder_watcher.hpp"

namespace tessary {
namespace {

using testing::TempFolder;

struct Routed {
    std::vector<WatchTask> tasks;
    std::vector<SyncRemoved> removed;
};

// Both callbacks have run by the time the call returns, so the results can be handed back at once,
// in the order of the input paths. A message other than SyncRemoved makes std::get throw and fails
// the test.
Routed route(ChangeKind kind, std::vector<std::string> paths, FolderList& lib, FolderList& temp) {
    Routed r;
    route_change_event(
        FileChangeEvent{kind, std::move(paths)}, lib, temp,
        [&](WatchTask t) { r.tasks.push_back(std::move(t)); },
        [&](SyncMessage m) { r.removed.push_back(std::get<SyncRemoved>(m)); });
    return r;
}

TEST(Router, SendsFilesToWorkersAndVanishedPathsToTheWriter) {
    TempFolder t;
    FolderList lib, temp;
    lib.folders = {t.path("lib")};
    // The folder lib/shared lies in both lists, which gives in_both its two flags.
    temp.folders = {t.path("tmp"), t.path("lib/shared")};
    const std::string in_lib = t.write("lib/a.png");
    const std::string in_both = t.write("lib/shared/b.png");
    const std::string in_temp = t.write("tmp/c.png");
    const std::string outside = t.write("other/d.png");
    const std::string psd = t.write("lib/e.psd");
    t.mkdir("lib/folder");

    // The kind of event does not matter for these paths: a remove event for a file that still
    // exists becomes a task like the others.
    for (ChangeKind kind : {ChangeKind::create, ChangeKind::modify, ChangeKind::remove}) {
        Routed r = route(kind, {in_lib, in_both, in_temp, outside, psd, t.path("lib/folder")}, lib,
                         temp);
        // Three of the six paths fall out: one lies outside both lists, one has an extension that
        // is not cataloged, and one is a directory.
        ASSERT_EQ(r.tasks.size(), 3u);
        EXPECT_TRUE(r.removed.empty());
        EXPECT_EQ(r.tasks[0].path, in_lib);
        EXPECT_TRUE(r.tasks[0].in_library);
        EXPECT_FALSE(r.tasks[0].in_temp);
        EXPECT_TRUE(r.tasks[1].in_library && r.tasks[1].in_temp);
        EXPECT_FALSE(r.tasks[2].in_library);
        EXPECT_TRUE(r.tasks[2].in_temp);
    }
    // Vanished paths, a rename's old name included, go straight to the writer.
    Routed gone = route(ChangeKind::modify, {t.path("lib/old.png"), t.path("tmp/x.png"),
                                             t.path("other/y.png")},
                        lib, temp);
    EXPECT_TRUE(gone.tasks.empty());
    ASSERT_EQ(gone.removed.size(), 2u);
    EXPECT_EQ(gone.removed[0].path, t.path("lib/old.png"));
    EXPECT_TRUE(gone.removed[0].in_library);
    EXPECT_FALSE(gone.removed[1].in_library);
    // Access events are dropped even for a library file that exists.
    EXPECT_TRUE(route(ChangeKind::access, {in_lib}, lib, temp).tasks.empty());
}

TEST(Registry, WithoutWatcherEveryOperationFails) {
    WatcherState state;
    for (auto op : {add_library_watch, remove_library_watch, add_temp_watch, remove_temp_watch}) {
        auto r = op(state, "/tmp");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Watcher not initialized");
    }
    // A refused add must leave no entry behind.
    EXPECT_TRUE(state.library_folders->folders.empty());
}

TEST(Registry, ListsHoldNoNestedEntriesAndWatchesAreShared) {
    TempFolder t;
    t.write("photos/2024/a.png");
    t.write("photos/2023/b.png");
    WatcherState state;
    start_folder_watcher(state, nullptr, nullptr);
    ASSERT_TRUE(state.fs_watcher);
    auto& fs = state.fs_watcher->fs();
    auto& lib = state.library_folders->folders;
    const std::string photos = t.path("photos");

    auto missing = add_library_watch(state, t.path("nope"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(lib.empty());

    ASSERT_TRUE(add_library_watch(state, photos + "/2024"));
    ASSERT_TRUE(add_library_watch(state, photos));
    ASSERT_TRUE(add_library_watch(state, photos + "/"));     // same folder again
    ASSERT_TRUE(add_library_watch(state, photos + "/2023"));  // covered
    // Order matters here. The folder 2024 was added before its parent and stays beside it, while
    // 2023 came after the parent and is already covered. The three watches belong to photos and
    // its two subfolders, not to the list entries.
    EXPECT_EQ(lib, (std::vector<std::string>{photos + "/2024", photos}));
    EXPECT_EQ(fs.watch_count(), 3u);

    // The temporary preview of a library folder shares its watches.
    ASSERT_TRUE(add_temp_watch(state, photos + "/2023"));
    EXPECT_EQ(fs.watch_count(), 3u);
    ASSERT_TRUE(remove_temp_watch(state, photos + "/2023"));
    EXPECT_EQ(fs.watch_count(), 3u);

    // Removing a nested root keeps what its parent needs; removing the parent
    // takes both entries and every watch.
    ASSERT_TRUE(add_temp_watch(state, photos));
    ASSERT_TRUE(remove_library_watch(state, photos));
    EXPECT_TRUE(lib.empty());
    EXPECT_EQ(fs.watch_count(), 3u);  // still the temporary folder's
    ASSERT_TRUE(remove_temp_watch(state, photos));
    EXPECT_EQ(fs.watch_count(), 0u);
    // Removing a folder that was not watched succeeds and changes nothing.
    EXPECT_TRUE(remove_temp_watch(state, t.path("never")));

    auto [l, tmp] = check_watched_lists(photos + "/x", *state.library_folders, *state.temp_folders);
    EXPECT_FALSE(l || tmp);
    // The reference fs points into the watcher, so it must not be used after this call.
    close_folder_watcher(state);
    EXPECT_FALSE(state.fs_watcher);
}

}  // namespace
}  // namespace tessary
