// The test host starts the watcher once at start and, at end of input, lets
// it store and report what it holds before the checkpoint and the exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "db/database.hpp"
#include "watcher/media_builder.hpp"
#include "host_process.hpp"
#include "watch_fixture.hpp"

#ifdef TESSARY_TEST_HOST

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;
using testing::TempFolder;

void chown_tree(const std::string& root, uid_t uid) {
    ::chown(root.c_str(), uid, uid);
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), uid, uid);
}

TEST(HostWatch, EndOfInputFlushesPendingChanges) {
    TempFolder data, tree;
    tree.write("first.txt", "x");
    HostProcess host(data.root());
    host.send(R"({"id":1,"cmd":"scan_folder","args":{"folderPath":")" + tree.root() + R"("}})");
    ASSERT_TRUE(host.read_until(R"({"id":1,"ok":1})", 10s)) << host.output();
    const std::string late = tree.write("late.txt", "y");
    std::this_thread::sleep_for(150ms);  // seen, but far from the 600 ms quiet time
    host.close_input();
    ASSERT_TRUE(host.read_until("", 10s));
    EXPECT_EQ(host.wait(), 0);
    const auto sync = host.output().find(R"({"event":"media-items-batch-sync")");
    ASSERT_NE(sync, std::string::npos) << host.output();
    EXPECT_NE(host.output().find(late, sync), std::string::npos);
    auto db = open_database(data.root());
    ASSERT_TRUE(db);
    EXPECT_EQ(db.value()->get_path_mtimes()->count(late), 1u);
}

// Permission bits bind only an unprivileged user: under root the host runs
// as a throwaway user, otherwise as the current one.
TEST(HostWatch, SubfoldersThatCannotBeReadKeepTheirItemsAndFavourites) {
    TempFolder data, tree;
    const std::string fav1 = tree.write("lib/locked/fav1.txt", "one");
    const std::string fav2 = tree.write("lib/noexec/fav2.txt", "two");
    tree.write("lib/plain.txt", "three");
    const bool root = ::geteuid() == 0;
    std::optional<uid_t> as_uid;
    if (root) {
        as_uid = testing::kThrowawayUid;
        chown_tree(data.root(), *as_uid);
        chown_tree(tree.root(), *as_uid);
    }
    HostProcess host(data.root(), as_uid);
    host.send(R"({"id":1,"cmd":"scan_folder","args":{"folderPath":")" + tree.path("lib") + R"("}})");
    if (!host.read_until(R"({"id":1,)", 10s)) {
        const int code = host.wait();
        if (code == 126) GTEST_SKIP() << "cannot drop privileges";
        // The host's file is not one the throwaway user may run.
        if (as_uid && code == 127) GTEST_SKIP() << "the test host cannot be run as an unprivileged user from here";
    }
    ASSERT_NE(host.output().find(R"({"id":1,"ok":3})"), std::string::npos) << host.output();
    for (const auto& f : {fav1, fav2})
        host.send(R"({"id":2,"cmd":"toggle_favorite","args":{"id":")" + media_item_id(f) + R"(","isFavorite":true}})");

    // No access at all, and listing without search rights.
    ASSERT_EQ(::chmod(tree.path("lib/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tree.path("lib/noexec").c_str(), 0600), 0);
    host.send(R"({"id":3,"cmd":"quick_rescan"})");
    ASSERT_TRUE(host.read_until(R"({"id":3,"ok":)", 10s)) << host.output();
    EXPECT_NE(host.output().find(R"("deleted":0)"), std::string::npos) << host.output();
    host.send(R"({"id":4,"cmd":"cleanup_missing_items"})");
    ASSERT_TRUE(host.read_until(R"({"id":4,"ok":0})", 10s)) << host.output();
    if (root) {
        // A change the watcher cannot examine leaves the item alone.
        std::ofstream(fav1, std::ios::app) << "more";
        std::this_thread::sleep_for(1500ms);
    }
    ASSERT_EQ(::chmod(tree.path("lib/locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.path("lib/noexec").c_str(), 0755), 0);
    host.close_input();
    ASSERT_TRUE(host.read_until("", 10s));
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.output().find(R"("deleted":[")"), std::string::npos) << host.output();

    auto db = open_database(data.root());
    ASSERT_TRUE(db);
    SearchFilter favourites;
    favourites.only_favorites = true;
    favourites.sort_by = "name_asc";
    favourites.limit = 10;
    auto items = db.value()->query_items(favourites);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].path, fav1);
    EXPECT_EQ((*items)[1].path, fav2);
}

}  // namespace
}  // namespace tessary

#endif
