/*
 * Exercises the file, URI, Trash, launch, clipboard and process-start helpers on real files and
 * real child processes rather than mocks. Tests that involve only reading or writing make a
 * temporary folder of their own, while those that touch the desktop work below the shared sandbox,
 * so file names there must not clash between tests. Results carry either a value or an error text,
 * and most refusals are compared word for word, which makes those messages part of what callers
 * can rely on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"
#include "platform/desktop_sandbox.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/spawn.hpp"
#include "settings/test_files.hpp"

namespace tessary::platform {
namespace {

using tessary::testing::kDesktopSandbox;
using Clock = std::chrono::steady_clock;

// Polls every 10 ms until `done` holds or the limit has passed. The condition is tested before the
// clock, so it is tried at least once even with a zero limit, and once more after the last sleep.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(OsError, MessageAndCode) {
    // The number is the errno value itself, on Linux 2 for ENOENT and 21 for EISDIR. The tests
    // below expect the same format from the file and spawn helpers.
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFileAtOnce) {
    testing::TempFolder dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With the limit of 64 used below, 100 bytes are refused and exactly 64 are accepted, so the
    // limit is inclusive.
    write_file(dir.path() / "big", std::string(100, 'x'));
    write_file(dir.path() / "fits", std::string(64, 'x'));
    write_file(dir.path() / "empty", "");

    // A plain open of a FIFO for reading blocks until a writer comes, and none ever does here. The
    // time taken over all the refusals shows that none of them waits.
    const auto start = Clock::now();
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {dir.path() / "missing", "No such file or directory (os error 2)"},
        {dir.path(), "Is a directory (os error 21)"},
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir.path() / "big", file_too_large_text(64)},
    };
    for (const auto& [path, text] : refused) {
        auto r = read_regular_file(path, 64);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error(), text) << path;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(read_regular_file(dir.path() / "fits", 64).value(), std::string(64, 'x'));
    EXPECT_EQ(read_regular_file(dir.path() / "empty", 64).value(), "");
}

TEST(ReadRegularFile, ProcFilesReportingSizeZeroAreReadWhole) {
    // Files whose reported size is 0 still have content to read.
    auto r = read_regular_file("/proc/self/status", 1 << 20);
    ASSERT_TRUE(r.ok()) << r.error();
    // "Name:" labels a line of the status text, so finding it shows that real content came back
    // and not an empty success.
    EXPECT_NE(r.value().find("Name:"), std::string::npos);
}

TEST(ReadUtf8TextFile, ChecksTheEncodingAndTheName) {
    testing::TempFolder dir;
    // The literal is split because `\xFE` followed directly by `a` would be read as one longer hex
    // escape. The length 4 is given since the text ends in a NUL byte of its own.
    write_file(dir.path() / "utf16", std::string("\xFF\xFE" "a\0", 4));
    write_file(dir.path() / "bom", "\xEF\xBB\xBFtext");
    EXPECT_EQ(read_utf8_text_file((dir.path() / "utf16").native()).error(), "stream did not contain valid UTF-8");
    // A byte order mark is valid UTF-8 and stays in the value: the three bytes are not stripped,
    // so a caller that parses the text still meets them.
    EXPECT_EQ(read_utf8_text_file((dir.path() / "bom").native()).value(), "\xEF\xBB\xBFtext");
    // Cut at the NUL, this name would be that of the existing file "bom", and a C call would open
    // it with success. The error shows that the whole name is checked first.
    const std::string with_nul = (dir.path() / "bom").native() + std::string(1, '\0') + "x";
    EXPECT_EQ(read_utf8_text_file(with_nul).error(), kNulInFileNameText);
}

TEST(WriteFileAtomically, ReplacesWholeAndKeepsTheMode) {
    testing::TempFolder dir;
    const auto file = dir.path() / "f.json";
    // A new file gets 0666 less the mask: 0666 & ~027 = 0640. The mask belongs to the whole
    // process, so it is put back right after the write.
    const mode_t old_mask = ::umask(027);
    ASSERT_TRUE(write_file_atomically(file, "first").ok());
    ::umask(old_mask);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
    ::chmod(file.c_str(), 0600);
    // The second write must take its mode from the file it replaces: 0600 is narrower than the
    // 0640 the first write gave.
    ASSERT_TRUE(write_file_atomically(file, "second").ok());
    EXPECT_EQ(slurp(file), "second");
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
    // One entry in the folder means that no temporary file is left beside the target after two
    // writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    auto r = write_file_atomically(dir.path() / "missing" / "f.json", "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(ExistingFileUri, OnlyExistingAbsolutePaths) {
    const auto dir = kDesktopSandbox.files() / "uri";
    std::filesystem::create_directories(dir);
    const auto file = dir / "a b#1%.png";
    write_file(file, "x");
    const auto fifo = dir / "fifo";
    ::mkfifo(fifo.c_str(), 0600);

    // Space, "#" and "%" become %20, %23 and %25, while "/" stays. The folder part is compared
    // unescaped, so the sandbox path itself must hold no character that needs escaping.
    EXPECT_EQ(existing_file_uri(file.native(), EntryKind::regular_file).value(),
              "file://" + dir.string() + "/a%20b%231%25.png");
    EXPECT_TRUE(existing_file_uri(dir.native(), EntryKind::any).ok());
    const std::pair<std::string, std::string> refused[] = {
        {file.native() + std::string(1, '\0') + "x", "nul byte found in provided data"},
        {"https://example.com/a.png", "not an absolute file path"},
        {"file:///etc/hostname", "not an absolute file path"},
        {"a.png", "not an absolute file path"},
        {"", "not an absolute file path"},
        {(dir / "missing.png").native(), "No such file or directory (os error 2)"},
        {(file.native() + "/x"), "Not a directory (os error 20)"},
    };
    for (const auto& [path, text] : refused) {
        auto r = existing_file_uri(path, EntryKind::any);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error(), text) << path;
    }
    // Both entries exist and have absolute paths, so only the requested kind can refuse them.
    EXPECT_EQ(existing_file_uri(fifo.native(), EntryKind::regular_file).error(), "not a regular file");
    EXPECT_EQ(existing_file_uri(dir.native(), EntryKind::regular_file).error(), "not a regular file");
}

TEST(Trash, MovesTheFileIntoTheHomeTrashWithItsInfo) {
    const auto file = kDesktopSandbox.files() / "trash me.txt";
    write_file(file, "content");
    ASSERT_TRUE(move_to_trash(file.native()).ok());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file keeps its name in the Trash only while no other entry there has it, so no other
    // test should trash a file of this name.
    EXPECT_EQ(slurp(kDesktopSandbox.trash() / "files" / "trash me.txt"), "content");
    const std::string info = slurp(kDesktopSandbox.trash() / "info" / "trash me.txt.trashinfo");
    // The info file records the original place with the path escaped, hence "trash%20me.txt" here
    // but a plain space in the names on disk.
    EXPECT_NE(info.find("Path=" + kDesktopSandbox.files().string() + "/trash%20me.txt"), std::string::npos) << info;

    auto missing = move_to_trash((kDesktopSandbox.files() / "gone").native());
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().empty());
}

TEST(LaunchDefault, NoHandlerIsAnError) {
    // The sandbox has no applications, so nothing can be started.
    const auto file = kDesktopSandbox.files() / "note.txt";
    write_file(file, "note");
    // The file has to exist first, because the URI is taken from the result without a check.
    auto r = launch_default_for_uri(existing_file_uri(file.native(), EntryKind::regular_file).value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No application is registered as handling this file");
}

TEST(Clipboard, OfferForOneFile) {
    const auto offer = clipboard_offer_for_file("/m/a b.png", "file:///m/a%20b.png");
    // The three forms differ in detail: the URI list ends its line with CRLF, the GNOME form has
    // the verb "copy" on a first line and no final newline, and the text is the unescaped path.
    EXPECT_EQ(offer.uri_list, "file:///m/a%20b.png\r\n");
    EXPECT_EQ(offer.gnome_copied_files, "copy\nfile:///m/a%20b.png");
    EXPECT_EQ(offer.text, "/m/a b.png");
}

TEST(PosixSpawner, PassesArgvUnchangedWithoutAShell) {
    // A shell would replace `$(x)`, drop the quotes and end the command at ";". A file with
    // exactly this name can appear only if the argument arrives untouched.
    const auto target = kDesktopSandbox.files() / "spawned $(x) 'q' \"d\";";
    PosixSpawner spawner;
    ASSERT_TRUE(spawner.spawn_detached("/usr/bin/touch", {"touch", target.string()}).ok());
    // The child runs on its own after the spawn returns, so its file may appear a little later.
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(target); }, std::chrono::seconds(5)));
    // A program that cannot be started is reported to the caller, not lost in the child.
    EXPECT_EQ(spawner.spawn_detached("/nonexistent/tool", {"tool"}).error(),
              "No such file or directory (os error 2)");
    // An argument ends at its first NUL once passed to a program, so "a\0b" would arrive as "a";
    // it is refused instead.
    EXPECT_EQ(spawner.spawn_detached("/usr/bin/touch", {"touch", std::string("a\0b", 3)}).error(),
              "nul byte found in provided data");
    // Reap the children so none outlives the test as a zombie.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

}  // namespace
}  // namespace tessary::platform
