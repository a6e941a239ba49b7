#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/folder_walk.hpp"
#include "temp_folder.hpp"

namespace tessary::platform {
namespace {

using tessary::testing::TempFolder;

TEST(FolderWalk, DepthFirstRegularFilesOnlyWithoutFollowingLinks) {
    TempFolder t;
    TempFolder outside;
    outside.write("hidden-away.png");
    t.write("a.png");
    t.write("sub/deeper/b.txt");
    t.write(".hidden");
    t.mkdir("empty");
    ASSERT_EQ(::symlink(outside.root().c_str(), t.path("linkdir").c_str()), 0);
    ASSERT_EQ(::symlink(t.path("a.png").c_str(), t.path("linkfile.png").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.path("fifo.png").c_str(), 0600), 0);
    t.write("locked/secret.png");
    ::chmod(t.path("locked").c_str(), 0);

    auto files = walk_regular_files(t.root() + "/");  // a trailing "/" is not doubled
    std::sort(files.begin(), files.end());
    std::vector<std::string> want = {t.path(".hidden"), t.path("a.png"), t.path("sub/deeper/b.txt")};
    if (::geteuid() == 0) want.push_back(t.path("locked/secret.png"));  // root reads anyway
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want);

    // A link given as the root is followed; a file root yields itself.
    EXPECT_EQ(walk_regular_files(t.path("linkdir")),
              std::vector<std::string>{t.path("linkdir") + "/hidden-away.png"});
    EXPECT_EQ(walk_regular_files(t.path("a.png")), std::vector<std::string>{t.path("a.png")});
    EXPECT_TRUE(walk_regular_files(t.path("nothing")).empty());
}

std::string realpath_of(const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

TEST(FolderWalk, TheSkippedFolderIsNeverEnteredHoweverItIsReached) {
    TempFolder t;
    t.write("lib/a.png");
    t.write("lib/app/data/settings.json");
    t.write("lib/app/data/deep/tessary.db");
    t.write("lib/app/readme.txt");
    ASSERT_EQ(::symlink(t.path("lib").c_str(), t.path("AI").c_str()), 0);
    const SkippedFolder data(t.path("lib/app/data"));
    ASSERT_TRUE(data);

    auto files = walk_regular_files(t.path("lib"), &data);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{t.path("lib/a.png"), t.path("lib/app/readme.txt")}));
    // Through a root that is a link, and as the root or inside it: nothing.
    files = walk_regular_files(t.path("AI"), &data);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{t.path("AI/a.png"), t.path("AI/app/readme.txt")}));
    for (const char* root : {"lib/app/data", "lib/app/data/deep", "AI/app/data", "lib/app/data/settings.json"})
        EXPECT_TRUE(walk_regular_files(t.path(root), &data).empty()) << root;

    // The texts a catalog path in it may start with, through each root.
    const std::string real = data.real_path();
    EXPECT_EQ(real, realpath_of(t.path("lib/app/data")));
    auto texts = data.texts_below({t.path("lib"), t.path("AI"), t.path("elsewhere"), "/"});
    for (const char* rel : {"lib/app/data", "AI/app/data"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), t.path(rel)), texts.end()) << rel;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), real), 1);
    EXPECT_FALSE(SkippedFolder(t.path("nothing")));
}

TEST(FolderWalk, EntersEachFolderBeforeItsNextSibling) {
    TempFolder t;
    t.write("d1/x/1.txt");
    t.write("d1/2.txt");
    t.write("d2/3.txt");
    auto files = walk_regular_files(t.root());
    // Whatever the listing order, a folder's files stay together.
    auto pos = [&](const std::string& rel) {
        return std::find(files.begin(), files.end(), t.path(rel)) - files.begin();
    };
    ASSERT_EQ(files.size(), 3u);
    const auto d2 = pos("d2/3.txt");
    EXPECT_TRUE(d2 == 0 || d2 == 2);
    EXPECT_EQ(std::abs(pos("d1/x/1.txt") - pos("d1/2.txt")), 1);
}

// A chain of `depth` folders "d" below `root`, with a file f.txt every
// `every` levels, made through descriptors since its paths outgrow PATH_MAX.
void make_deep_chain(const std::string& root, int depth, int every) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth && fd >= 0; ++level) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        if (level % every == 0) {
            const int f = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
            (void)!::write(f, "x", 1);
            ::close(f);
        }
    }
    ::close(fd);
}

// Removes the chain bottom up through descriptors ("..", one level at a time).
void remove_deep_chain(const std::string& root, int depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth; ++level) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    for (int level = depth; level >= 1; --level) {
        ::unlinkat(fd, "f.txt", 0);
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = up;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
    }
    ::close(fd);
}

TEST(FolderWalk, DeepTreesNeedNoDescriptorPerLevel) {
    TempFolder t;
    constexpr int kDepth = 2100, kEvery = 100;
    make_deep_chain(t.root(), kDepth, kEvery);
    // Every file whose folder the system can still open by path is found;
    // the first folder past PATH_MAX is skipped and reported once.
    std::vector<std::string> want;
    std::string dir = t.root();
    for (int level = 1; level <= kDepth; ++level) {
        dir += "/d";
        if (dir.size() >= PATH_MAX) break;
        if (level % kEvery == 0) want.push_back(dir + "/f.txt");
    }
    ASSERT_EQ(want.size(), 20u);

    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = 32;  // far fewer than the levels
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> found = walk_regular_files(t.root());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    remove_deep_chain(t.root(), kDepth);

    EXPECT_EQ(found, want);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("1 folder(s) below " + t.root()), std::string::npos) << err;
    EXPECT_NE(err.find("File name too long"), std::string::npos) << err;
}

}  // namespace
}  // namespace tessary::platform
