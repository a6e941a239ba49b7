// Which paths the file commands (and the media server) may act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/command_fixture.hpp"
#include "commands/path_access.hpp"

namespace tessary {
namespace {

using testing::TempFolder;

TEST(PathAccess, ListedFoldersByComponentsCatalogedPathsExactlyNeverTheDataFolder) {
    TempFolder lib("lib"), tmp("tmp"), other("other");
    const std::string L = lib.path().string(), T = tmp.path().string(), O = other.path().string();
    // The catalog lives inside the library folder, as a portable install may.
    auto db = open_database(lib.path() / "data");
    ASSERT_TRUE(db) << db.error();
    AppState state;
    state.db = db.value();
    state.watcher = std::make_shared<WatcherState>();
    state.watcher->library_folders->folders = {L};
    state.watcher->temp_folders->folders = {T, O + "/single.png"};
    MediaItem cataloged = test::make_item(O, "c.png", MediaType::Image, 1, 1);
    MediaItem in_data = test::make_item(L + "/data", "settings.json", MediaType::Text, 1, 1);
    ASSERT_TRUE(state.db->upsert_items_batch({cataloged, in_data}));

    const struct {
        std::string path;
        bool visible;
    } cases[] = {
        {L + "/a.png", true},
        {L + "/sub/deep/b.mp4", true},
        {L, true},
        {T + "/x.txt", true},
        {O + "/single.png", true},   // a temporary "folder" that is one file
        {O + "/c.png", true},        // cataloged, in no listed folder
        {O + "/d.png", false},       // beside a cataloged file
        {L + "x/a.png", false},      // a shared text prefix is not containment
        {L + "/../" + other.path().filename().string() + "/d.png", false},
        {L + "/./a.png", false},
        {L + "//a.png", false},
        {L + "/a.png/", false},
        {"/etc/shadow", false},
        {"etc/shadow", false},
        {"", false},
        {L + "/a.png" + std::string(1, '\0') + "x", false},
        {L + "/data/tessary.db", false},         // the catalog itself
        {L + "/data/tessary.db-wal", false},
        {L + "/data/settings.json", false},      // even when cataloged
        {L + "/data", false},
        {L + "/sub/../data/tessary.db", false},
        {L + "/datafile.png", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_is_user_visible(state, c.path), c.visible) << c.path;
}

class FileCommandAccess : public test::CommandFixture {};

TEST_F(FileCommandAccess, FileCommandsRefusePathsOutsideTheLibrary) {
    TempFolder outside("outside");
    const auto secret = outside.path() / "secret.txt";
    std::ofstream(secret) << "secret";
    const auto folder = outside.path() / "folder";
    std::filesystem::create_directories(folder);
    const std::string relative_path = "secret.txt";
    for (const char* command : {"read_text_content", "delete_to_trash", "open_file_with_default_app",
                                "show_in_explorer", "copy_file_to_clipboard"}) {
        for (const std::string& p : {secret.string(), folder.string(), relative_path, std::string("/etc/shadow")}) {
            auto a = call(command, CallArgs(Json{{"path", p}}));
            EXPECT_FALSE(a.ok) << command << " " << p;
            EXPECT_EQ(a.text, kPathNotVisibleText) << command << " " << p;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(secret));
    EXPECT_TRUE(std::filesystem::exists(folder));
    // The catalog's own file, though it lies under a listed folder.
    state_->watcher->library_folders->folders.push_back(dir_.string());
    EXPECT_EQ(err("delete_to_trash", (R"({"path":")" + (dir_ / "tessary.db").string() + "\"}").c_str()),
              kPathNotVisibleText);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "tessary.db"));
    // Under a listed folder the command goes on to its own checks.
    state_->watcher->temp_folders->folders.push_back(outside.path().string());
    EXPECT_EQ(ok("read_text_content", (R"({"path":")" + secret.string() + "\"}").c_str()), "\"secret\"");
}

}  // namespace
}  // namespace tessary
