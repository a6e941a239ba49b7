/*
 * Checks where the program puts its data folder and that the folder is made when needed. The path
 * rule is tested on made-up paths without touching the disk, the lookup of the running program on
 * the test binary itself, and the creation of folders in a temporary folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "command_fixture.hpp"
#include "commands/data_dir.hpp"

namespace tessary {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, RuleForExecutablePaths) {
    struct Case {
        std::optional<fs::path> exe;
        fs::path want;
    };
    // An executable in a folder named release or debug uses the folder three levels above that
    // one: from /a/b/c/release the steps are /a/b/c, /a/b and /a, giving /a/data.
    const Case cases[] = {
        {fs::path("/opt/tessary/tessary"), "/opt/tessary/data"},
        {fs::path("/apps/x/build/target/release/x"), "/apps/x/data"},
        {fs::path("/apps/x/build/target/debug/x"), "/apps/x/data"},
        // three levels up runs out at the root: the executable's own folder
        {fs::path("/release/x"), "/release/data"},
        {fs::path("/a/release/x"), "/a/release/data"},
        {fs::path("/a/b/release/x"), "/data"},
        {fs::path("/a/b/c/release/x"), "/a/data"},
        // only the exact names count
        {fs::path("/tools/Release/x"), "/tools/Release/data"},
        {fs::path("/a/b/c/debugging/x"), "/a/b/c/debugging/data"},
        {fs::path("/a/b/c/release.d/x"), "/a/b/c/release.d/data"},
        // a build folder named release inside a project
        {fs::path("/home/u/proj/build/release/tessary"), "/home/u/data"},
        {fs::path("/home/u/proj/target/x86/release/tessary"), "/home/u/proj/data"},
        {fs::path("rel/a/b/release/x"), "rel/data"},
        {fs::path("release/x"), "release/data"},
        // no path, or no parent: the relative "data"
        {std::nullopt, "data"},
        {fs::path("/"), "data"},
        {fs::path(""), "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe ? c.exe->string() : "none");
        EXPECT_EQ(data_dir_for_executable(c.exe), c.want);
    }
}

TEST(DataDir, RunningExecutableIsKnown) {
    auto exe = current_executable_path();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    // This is the name of the test binary, so renaming its build target means changing this line.
    EXPECT_EQ(exe->filename(), "test_commands");
}

TEST(DataDir, CreatesMissingFolderWithParentsAndUsesAFileUnchanged) {
    testing::TempFolder tmp("datadir");
    EXPECT_EQ(created_data_folder(tmp.path() / "a" / "b" / "data") / "settings.json",
              tmp.path() / "a/b/data/settings.json");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "a/b/data"));

    // A plain file already has the folder's name. The path is still returned and the file is
    // neither replaced nor removed.
    std::ofstream(tmp.path() / "data") << "x";
    EXPECT_EQ(created_data_folder(tmp.path() / "data") / "perf.jsonl", tmp.path() / "data/perf.jsonl");
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "data"));
}

}  // namespace
}  // namespace tessary
