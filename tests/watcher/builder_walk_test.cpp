/*
 * Checks how a path on disk becomes a catalog record, and how a folder is walked to find such
 * paths. The first tests cover the steps that need only the path text, type by extension and
 * splitting; the build_media_item tests then add real files with set times, sizes and names. The
 * walk tests build trees with links, pipes, locked folders and very deep nesting, and compare the
 * returned paths with a list worked out by hand. Results are sorted first where the system's
 * listing order could change them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "parser/builders.hpp"
#include "platform/folder_walk.hpp"
#include "platform/md5.hpp"
#include "watch_fixture.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {
namespace {

using testing::TempTree;

// Only the last extension of the file name counts, in any letter case. A name that is just a dot
// and letters has no extension, nor does a path ending in a slash count as an image. An invalid
// byte gives Other, while the last row has a three-byte UTF-8 character as its middle letter and
// is still a video, so the case rule reaches beyond ASCII.
TEST(MediaType, ByExtensionOfTheFileName) {
    const std::pair<const char*, MediaType> cases[] = {
        {"/a/photo.PNG", MediaType::Image},      {"/a/archive.tar.PNG", MediaType::Image},
        {"/a/.png", MediaType::Other},           {"/a/clip.m4v", MediaType::Video},
        {"/a/x.WebM", MediaType::Video},         {"/a/x.opus", MediaType::Audio},
        {"/a/notes.md", MediaType::Text},        {"/a/trailing.", MediaType::Other},
        {"/a/png", MediaType::Other},            {"/a.png/", MediaType::Other},
        {"/a/x.\xff", MediaType::Other},         {"/a/x.M\xe2\x84\xaaV", MediaType::Video},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(media_type_from_extension(path), type) << path;
}

// An absent value and an empty one differ: a bare name has the parent "", while a path ending in
// ".." has none. Likewise "trailing." has an extension, which is empty. Repeated slashes before
// the name do not stay in the parent.
TEST(MediaType, SplitKeepsRootAndBareNames) {
    EXPECT_EQ(split_path("/b.png").parent.value(), "/");
    EXPECT_EQ(split_path("b.png").parent.value(), "");
    EXPECT_EQ(split_path("/x//a.png").parent.value(), "/x");
    EXPECT_FALSE(split_path("/x/..").parent.has_value());
    EXPECT_EQ(split_path("/x/trailing.").extension.value(), "");
}

TEST(MediaBuilder, BuildsRecordFromPathText) {
    TempTree t;
    const std::string p = t.write("sub/photo.TXT", "hello");
    // A fixed time makes the modified time checkable to the second. The creation time cannot be
    // set this way, so it is only checked to be above zero.
    testing::set_mtime(p, 1700000000);
    auto item = build_media_item(p);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path, p);
    EXPECT_EQ(item->id, platform::md5_hex(p));
    EXPECT_EQ(item->id.size(), 32u);
    EXPECT_EQ(item->file_name, "photo.TXT");
    EXPECT_EQ(item->directory, t.root() + "/sub");
    // The extension keeps the letter case of the file, though the type is found without regard to
    // case.
    EXPECT_EQ(item->extension, "TXT");
    EXPECT_EQ(item->media_type, MediaType::Text);
    EXPECT_EQ(item->file_size, 5u);
    EXPECT_EQ(item->modified_at, 1700000000);
    EXPECT_GT(item->created_at, 0);
    EXPECT_FALSE(item->has_metadata);
    EXPECT_FALSE(item->width.has_value());
    EXPECT_EQ(file_modified_seconds(p), 1700000000);

    // The identifier is the path text's, so another spelling is another item.
    auto doubled = build_media_item(t.root() + "//sub/photo.TXT");
    ASSERT_TRUE(doubled);
    EXPECT_NE(doubled->id, item->id);
    // The known MD5 test value for "abc" ties the ids to the standard algorithm. The checks above
    // would also pass with a wrong hash, since they use md5_hex on both sides.
    EXPECT_EQ(platform::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MediaBuilder, TimesBefore1970AndMissingRecords) {
    TempTree t;
    const std::string old = t.write("old.md", "x");
    testing::set_mtime(old, -100);
    auto item = build_media_item(old);
    ASSERT_TRUE(item);
    // A time before 1970 is not stored as a negative number: the record takes its creation time
    // instead, while file_modified_seconds gives 0 for the same file.
    EXPECT_EQ(item->modified_at, item->created_at);
    EXPECT_EQ(file_modified_seconds(old), 0);

    const std::string empty = t.write("empty.md", "");
    // An empty file gives no record, but this is not remembered: once the same path has content,
    // the next call builds one.
    EXPECT_FALSE(build_media_item(empty));
    t.write("empty.md", "now");
    EXPECT_TRUE(build_media_item(empty));

    EXPECT_FALSE(build_media_item(t.write("a.psd", "x")));
    EXPECT_FALSE(build_media_item(t.path("missing.png")));
    // The name has an image extension, so only the check for a regular file turns this folder
    // away.
    EXPECT_FALSE(build_media_item(t.mkdir("folder.png")));
    // Opening a pipe for reading blocks until a writer comes, so a builder that opened it would
    // hang the test here.
    ASSERT_EQ(::mkfifo(t.path("pipe.txt").c_str(), 0600), 0);
    EXPECT_FALSE(build_media_item(t.path("pipe.txt")));  // never opened
}

TEST(MediaBuilder, M4vIsCatalogedAsVideoWithItsMp4PixelSize) {
    using namespace testing;
    TempTree t;
    // The track header carries 640 by 360 and the mdia box holds nothing but zero bytes, so the
    // size can only come from the header.
    const std::string trak = box("trak", tkhd(fixed(640), fixed(360)) + box("mdia", std::string(40, '\0')));
    auto item = build_media_item(t.write("clip.M4V", mp4_file(trak)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->media_type, MediaType::Video);
    EXPECT_EQ(item->width, 640u);
    EXPECT_EQ(item->height, 360u);
}

TEST(MediaBuilder, InvalidUtf8NameBecomesReplacementText) {
    TempTree t;
    const std::string p = t.write("bad\xff.txt", "x");
    auto item = build_media_item(p);
    ASSERT_TRUE(item);
    // The byte ff is never valid in UTF-8 and becomes U+FFFD, the bytes ef bf bd. The id is taken
    // from the replaced text, so it agrees with the stored path and not with the raw name on disk.
    EXPECT_EQ(item->file_name, "bad\xef\xbf\xbd.txt");
    EXPECT_EQ(item->path, t.root() + "/bad\xef\xbf\xbd.txt");
    EXPECT_EQ(item->id, platform::md5_hex(item->path));
}

TEST(FolderWalk, DepthFirstRegularFilesOnlyWithoutFollowingLinks) {
    TempTree t;
    TempTree outside;
    // Lies outside the walked tree, so it can turn up in the result only if the walk follows
    // linkdir.
    outside.write("hidden-away.png");
    t.write("a.png");
    t.write("sub/deeper/b.txt");
    t.write(".hidden");
    t.mkdir("empty");
    ASSERT_EQ(::symlink(outside.root().c_str(), t.path("linkdir").c_str()), 0);
    ASSERT_EQ(::symlink(t.path("a.png").c_str(), t.path("linkfile.png").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.path("fifo.png").c_str(), 0600), 0);
    // The file has to be written before the folder loses its permissions. For a user other than
    // root, the walk must pass over the locked folder and still return the rest.
    t.write("locked/secret.png");
    ::chmod(t.path("locked").c_str(), 0);

    auto files = platform::walk_regular_files(t.root() + "/");  // a trailing "/" is not doubled
    std::sort(files.begin(), files.end());
    std::vector<std::string> want = {t.path(".hidden"), t.path("a.png"), t.path("sub/deeper/b.txt")};
    if (::geteuid() == 0) want.push_back(t.path("locked/secret.png"));  // root reads anyway
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want);

    // A link given as the root is followed; a file root yields itself.
    EXPECT_EQ(platform::walk_regular_files(t.path("linkdir")),
              std::vector<std::string>{t.path("linkdir") + "/hidden-away.png"});
    EXPECT_EQ(platform::walk_regular_files(t.path("a.png")), std::vector<std::string>{t.path("a.png")});
    // A root that does not exist gives an empty list rather than an exception.
    EXPECT_TRUE(platform::walk_regular_files(t.path("nothing")).empty());
}

TEST(FolderWalk, EntersEachFolderBeforeItsNextSibling) {
    TempTree t;
    t.write("d1/x/1.txt");
    t.write("d1/2.txt");
    t.write("d2/3.txt");
    auto files = platform::walk_regular_files(t.root());
    // Whatever the listing order, a folder's files stay together.
    auto pos = [&](const std::string& rel) {
        return std::find(files.begin(), files.end(), t.path(rel)) - files.begin();
    };
    ASSERT_EQ(files.size(), 3u);
    const auto d2 = pos("d2/3.txt");
    // With three files, the two of d1 can be neighbours only if the one of d2 is first or last; at
    // index 1 it would split them.
    EXPECT_TRUE(d2 == 0 || d2 == 2);
    EXPECT_EQ(std::abs(pos("d1/x/1.txt") - pos("d1/2.txt")), 1);
}

// A chain of `depth` folders "d" below `root`, with a file f.txt every
// `every` levels, made through descriptors since its paths outgrow PATH_MAX.
void make_deep_chain(const std::string& root, int depth, int every) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth && fd >= 0; ++level) {
        ::mkdirat(fd, "d", 0755);
        // The child is opened before the parent is closed, so no more than two descriptors are
        // open at a time, however deep the chain. If an open fails, the loop ends with fd at -1.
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
    // Goes down to the lowest folder first. The depth must be the one the chain was made with,
    // since the way back up counts the same number of levels.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth; ++level) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    for (int level = depth; level >= 1; --level) {
        ::unlinkat(fd, "f.txt", 0);
        // A folder is removed by its name in its parent and must be empty, so f.txt goes first,
        // then the step up, then "d". Levels without f.txt only make that unlink fail, which does
        // no harm. The root itself stays.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = up;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
    }
    ::close(fd);
}

TEST(FolderWalk, DeepTreesNeedNoDescriptorPerLevel) {
    TempTree t;
    // Each level adds the two characters "/d", so 2100 levels give 4200 characters, past the Linux
    // PATH_MAX of 4096.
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
    // Files lie at levels 100, 200 and so on. Level 2000 needs 4000 characters plus the root and
    // still fits; level 2100 does not, which leaves 20. A root path of 96 characters or more would
    // break this count.
    ASSERT_EQ(want.size(), 20u);

    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    // Only the soft limit is lowered, so the saved value can be set again without special rights.
    // A walk holding one descriptor per level would run out after about 30 of the 2100 levels.
    low.rlim_cur = 32;  // far fewer than the levels
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> found = platform::walk_regular_files(t.root());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Runs after the limit is restored and before the checks, so the chain is gone whether or not
    // they pass.
    remove_deep_chain(t.root(), kDepth);

    // Compared without sorting: each file must also come before the files deeper in the chain.
    EXPECT_EQ(found, want);
    // One line end means one message for the whole walk.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("1 folder(s) below " + t.root()), std::string::npos) << err;
    EXPECT_NE(err.find("File name too long"), std::string::npos) << err;
}

}  // namespace
}  // namespace tessary
