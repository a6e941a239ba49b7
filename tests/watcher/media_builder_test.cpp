/*
 * Checks how a path becomes a catalog record: the type taken from the extension, the way a path is
 * split, and the record built from a real file. The builder tests write their files into a
 * temporary folder, set modification times where dates matter, and compare the record with the
 * file. The separate look at a file is checked beside the builder, because both must agree on
 * which files give a record.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "parser/builders.hpp"
#include "platform/file_status.hpp"
#include "platform/md5.hpp"
#include "watch_fixture.hpp"
#include "watcher/media_builder.hpp"

namespace tessary {
namespace {

using testing::TempFolder;

TEST(MediaType, ByExtensionOfTheFileName) {
    // Case is ignored and only the last extension counts, while a name that merely starts with a
    // dot has none. The last entry spells MKV with the Kelvin sign, U+212A, whose lower case is a
    // plain k, so lowering must follow Unicode and not only ASCII.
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

TEST(MediaType, SplitKeepsRootAndBareNames) {
    EXPECT_EQ(split_path("/b.png").parent.value(), "/");
    // An empty parent is still a value: it marks a bare name, while a path ending in ".." has no
    // parent value at all.
    EXPECT_EQ(split_path("b.png").parent.value(), "");
    EXPECT_EQ(split_path("/x//a.png").parent.value(), "/x");
    EXPECT_FALSE(split_path("/x/..").parent.has_value());
    EXPECT_EQ(split_path("/x/trailing.").extension.value(), "");
}

TEST(MediaBuilder, BuildsRecordFromPathText) {
    TempFolder t;
    const std::string p = t.write("sub/photo.TXT", "hello");
    testing::set_mtime(p, 1700000000);
    auto item = build_media_item(p);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path, p);
    EXPECT_EQ(item->id, platform::md5_hex(p));
    EXPECT_EQ(item->id.size(), 32u);
    EXPECT_EQ(item->file_name, "photo.TXT");
    EXPECT_EQ(item->directory, t.root() + "/sub");
    EXPECT_EQ(item->extension, "TXT");
    EXPECT_EQ(item->media_type, MediaType::Text);
    EXPECT_EQ(item->file_size, 5u);
    EXPECT_EQ(item->modified_at, 1700000000);
    EXPECT_GT(item->created_at, 0);
    EXPECT_FALSE(item->has_metadata);
    EXPECT_FALSE(item->width.has_value());
    EXPECT_EQ(look_at_file(p).modified_seconds, 1700000000);
    EXPECT_TRUE(can_give_record(p, look_at_file(p)));

    // The identifier is the path text's, so another spelling is another item.
    auto doubled = build_media_item(t.root() + "//sub/photo.TXT");
    ASSERT_TRUE(doubled);
    EXPECT_NE(doubled->id, item->id);
    EXPECT_EQ(platform::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MediaBuilder, DatesAFileByTheEarlierOfItsBirthAndItsLastWrite) {
    TempFolder t;
    // As a copy that kept its time arrives (cp -p, rsync -t, an unpacked archive).
    const std::string copied = t.write("copied.png", "x");
    testing::set_mtime(copied, 1683000000);
    // Written after it came to be: its birth is its date.
    const std::string rewritten = t.write("rewritten.txt", "x");
    // Ten days ahead, so the birth of the file, which is about now, is surely the earlier of the
    // two times.
    const int64_t later = std::time(nullptr) + 10 * 86400;
    testing::set_mtime(rewritten, later);
    const auto birth = platform::stat_file(rewritten)->birth_seconds;
    if (!birth) GTEST_SKIP() << "this file system keeps no birth time";

    auto a = build_media_item(copied);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->created_at, 1683000000);
    EXPECT_EQ(a->modified_at, 1683000000);
    auto b = build_media_item(rewritten);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->created_at, *birth);
    EXPECT_EQ(b->modified_at, later);
}

TEST(MediaBuilder, TimesBefore1970AndMissingRecords) {
    TempFolder t;
    const std::string old = t.write("old.md", "x");
    testing::set_mtime(old, -100);
    auto item = build_media_item(old);
    ASSERT_TRUE(item);
    // For a last write 100 seconds before 1970 the record gives both dates the same value, and the
    // look reports 0 instead of a negative time.
    EXPECT_EQ(item->modified_at, item->created_at);
    EXPECT_EQ(look_at_file(old).modified_seconds, 0);

    // The rescan's look tells beforehand which files give no record.
    const std::string empty = t.write("empty.md", "");
    EXPECT_FALSE(build_media_item(empty));
    EXPECT_FALSE(can_give_record(empty, look_at_file(empty)));
    t.write("empty.md", "now");
    EXPECT_TRUE(build_media_item(empty));
    EXPECT_TRUE(can_give_record(empty, look_at_file(empty)));

    ASSERT_EQ(::mkfifo(t.path("pipe.txt").c_str(), 0600), 0);
    // An unsupported extension, a missing path, a folder and a FIFO. The last three have names
    // that pass by extension, so the kind of file must be checked too. Opening a FIFO for reading
    // would block until a writer came.
    for (const std::string& p : {t.write("a.psd", "x"), t.path("missing.png"), t.mkdir("folder.png"),
                                 t.path("pipe.txt")}) {  // the FIFO is never opened
        EXPECT_FALSE(build_media_item(p)) << p;
        EXPECT_FALSE(can_give_record(p, look_at_file(p))) << p;
    }
}

TEST(MediaBuilder, M4vIsCatalogedAsVideoWithItsMp4PixelSize) {
    using namespace testing;
    TempFolder t;
    // The size stands in the track header alone; the mdia box holds nothing but zero bytes.
    const std::string trak = box("trak", tkhd(fixed(640), fixed(360)) + box("mdia", std::string(40, '\0')));
    auto item = build_media_item(t.write("clip.M4V", mp4_file(trak)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->media_type, MediaType::Video);
    EXPECT_EQ(item->width, 640u);
    EXPECT_EQ(item->height, 360u);
}

TEST(MediaBuilder, InvalidUtf8NameBecomesReplacementText) {
    TempFolder t;
    const std::string p = t.write("bad\xff.txt", "x");
    auto item = build_media_item(p);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->file_name, "bad\xef\xbf\xbd.txt");
    EXPECT_EQ(item->path, t.root() + "/bad\xef\xbf\xbd.txt");
    // The identifier is the hash of the replaced text, not of the bytes on disk, so it can be
    // computed again from the stored path.
    EXPECT_EQ(item->id, platform::md5_hex(item->path));
}

}  // namespace
}  // namespace tessary
