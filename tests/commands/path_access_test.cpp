// Which files the file commands (and the media server) may act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/command_fixture.hpp"
#include "commands/path_access.hpp"
#include "platform/desktop_sandbox.hpp"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

void put(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

enum class Outcome { visible, denied, missing };

Outcome judge(const AppState& state, const std::string& path) {
    auto r = resolve_user_visible(state, path);
    if (r) return Outcome::visible;
    return r.error() == kPathNotVisibleText ? Outcome::denied : Outcome::missing;
}

TEST(PathAccess, TheTextAndTheFileItLeadsToMustBothLieInTheLibrary) {
    TempFolder lib("lib"), tmp("tmp"), other("other"), disk("disk");
    const std::string L = lib.root(), T = tmp.root(), D = disk.root();
    // Named by its real path: the cataloged files here are reached through no link.
    const std::string O = platform::real_path(other.root()).value();
    // The catalog lives inside the library folder, as a portable install may.
    auto db = open_database(lib.path() / "data");
    ASSERT_TRUE(db) << db.error();
    AppState state;
    state.db = db.value();
    state.watcher = std::make_shared<WatcherState>();
    // A watched folder that is itself a link to another disk.
    fs::create_symlink(D + "/AI", O + "/AI");
    state.watcher->library_folders->folders = {L, O + "/AI"};
    state.watcher->temp_folders->folders = {T, O + "/single.png"};
    // A catalog folder the watcher has not listed (yet).
    ASSERT_TRUE(state.db->add_watched_folder(O + "/catalog"));
    for (const auto& f : {L + "/a.png", L + "/sub/deep/b.mp4", L + "/datafile.png", L + "x/a.png", T + "/x.txt",
                          O + "/single.png", O + "/c.png", O + "/d.png", O + "/catalog/e.png", D + "/AI/f.png",
                          L + "/data/settings.json"})
        put(f);
    fs::create_symlink(O + "/d.png", L + "/passwd.txt");
    fs::create_symlink("/", L + "/rootlink");
    fs::create_symlink(L + "/data", L + "/datalink");
    fs::create_symlink(O, L + "/outlink");
    fs::create_symlink(L + "/a.png", L + "/inlink.png");
    fs::create_symlink("sub/deep", L + "/relative");
    fs::create_symlink(O + "/d.png", O + "/catalog/link.png");
    fs::create_symlink(D, O + "/vialink");
    put(D + "/g.png");
    std::vector<MediaItem> cataloged;
    for (const auto& [dir, name] : std::vector<std::pair<std::string, std::string>>{
             {O, "c.png"}, {O + "/catalog", "e.png"}, {O + "/catalog", "link.png"}, {O + "/vialink", "g.png"},
             {L + "/data", "settings.json"}})
        cataloged.push_back(test::make_item(dir, name, MediaType::Image, 1, 1));
    ASSERT_TRUE(state.db->upsert_items_batch(cataloged));

    const struct {
        std::string path;
        Outcome outcome;
    } cases[] = {
        {L + "/a.png", Outcome::visible},
        {L + "/sub/deep/b.mp4", Outcome::visible},
        {L, Outcome::visible},
        {T + "/x.txt", Outcome::visible},
        {O + "/single.png", Outcome::visible},      // a temporary "folder" that is one file
        {L + "/inlink.png", Outcome::visible},      // a link that stays in the library
        {L + "/relative/b.mp4", Outcome::visible},
        {O + "/AI/f.png", Outcome::visible},        // through the linked watched folder
        {O + "/catalog/e.png", Outcome::visible},   // cataloged, in a catalog folder not listed yet
        {L + "/datafile.png", Outcome::visible},
        {L + "/gone.png", Outcome::missing},
        {O + "/c.png", Outcome::visible},           // cataloged, its folder no longer watched
        {O + "/vialink/g.png", Outcome::denied},    // the same, but through a link
        {O + "/d.png", Outcome::denied},
        {O + "/catalog/link.png", Outcome::denied}, // cataloged, leading out
        {L + "/passwd.txt", Outcome::denied},       // a link to a file outside
        {L + "/rootlink/etc/passwd", Outcome::denied},
        {L + "/rootlink/proc/self/cmdline", Outcome::denied},
        {L + "/outlink/d.png", Outcome::denied},
        {L + "/datalink/tessary.db", Outcome::denied},
        {L + "/datalink/settings.json", Outcome::denied},
        {D + "/AI/f.png", Outcome::denied},         // the real path, named by a text outside
        {L + "x/a.png", Outcome::denied},           // a shared text prefix is not containment
        {L + "/../" + other.path().filename().string() + "/d.png", Outcome::denied},
        {L + "/./a.png", Outcome::denied},
        {L + "//a.png", Outcome::denied},
        {L + "/a.png/", Outcome::denied},
        {"/etc/passwd", Outcome::denied},
        {"etc/passwd", Outcome::denied},
        {"", Outcome::denied},
        {L + "/a.png" + std::string(1, '\0') + "x", Outcome::denied},
        {L + "/data/tessary.db", Outcome::denied},  // the catalog itself
        {L + "/data/tessary.db-wal", Outcome::denied},
        {L + "/data/settings.json", Outcome::denied},  // even when cataloged
        {L + "/data", Outcome::denied},
        {L + "/sub/../data/tessary.db", Outcome::denied},
    };
    for (const auto& c : cases) EXPECT_EQ(judge(state, c.path), c.outcome) << c.path;

    // What is acted on is the real file, held by its descriptor.
    auto linked = resolve_user_visible(state, O + "/AI/f.png");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->real, platform::real_path(D + "/AI/f.png").value());
    auto via_link = resolve_user_visible(state, L + "/inlink.png");
    ASSERT_TRUE(via_link);
    EXPECT_EQ(via_link->real, platform::real_path(L + "/a.png").value());

    // The entry itself, for moving: a link stays the link, wherever it points.
    EXPECT_EQ(user_visible_entry(state, L + "/passwd.txt").value(), platform::real_path(L).value() + "/passwd.txt");
    EXPECT_EQ(user_visible_entry(state, L + "/outlink/d.png").error(), kPathNotVisibleText);
    EXPECT_EQ(user_visible_entry(state, L + "/datalink/tessary.db").error(), kPathNotVisibleText);
    EXPECT_TRUE(user_visible_entry(state, O + "/AI/f.png"));
    EXPECT_TRUE(user_visible_entry(state, O + "/c.png"));
    EXPECT_EQ(user_visible_entry(state, O + "/vialink/g.png").error(), kPathNotVisibleText);
}

TEST(PathAccess, AFolderPointedElsewhereIsFollowedOnceItsRealPathIsLookedUpAgain) {
    TempFolder lib("lib"), a("a"), b("b");
    put(a.root() + "/x.png");
    put(b.root() + "/x.png");
    AppState state;
    state.watcher = std::make_shared<WatcherState>();
    const std::string root = lib.root() + "/AI";
    fs::create_symlink(a.root(), root);
    state.watcher->library_folders->folders = {root};
    ASSERT_EQ(resolve_user_visible(state, root + "/x.png")->real, platform::real_path(a.root() + "/x.png").value());
    // Pointed at another disk: the cached real path of the root no longer holds.
    fs::remove(root);
    fs::create_symlink(b.root(), root);
    EXPECT_EQ(judge(state, root + "/x.png"), Outcome::denied);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(resolve_user_visible(state, root + "/x.png")->real, platform::real_path(b.root() + "/x.png").value());
}

class FileCommandAccess : public test::CommandFixture {
protected:
    std::string path_arg(const std::string& p) { return Json{{"path", p}}.dump(); }
    CommandAnswer on(const char* command, const std::string& p) { return call(command, CallArgs(Json{{"path", p}})); }
};

TEST_F(FileCommandAccess, FileCommandsRefusePathsOutsideTheLibrary) {
    TempFolder outside("outside");
    const auto secret = outside.path() / "secret.txt";
    std::ofstream(secret) << "secret";
    const auto folder = outside.path() / "folder";
    fs::create_directories(folder);
    const std::string relative_path = "secret.txt";
    for (const char* command : {"read_text_content", "delete_to_trash", "open_file_with_default_app",
                                "show_in_explorer", "copy_file_to_clipboard"}) {
        for (const std::string& p : {secret.string(), folder.string(), relative_path, std::string("/etc/shadow")}) {
            auto a = on(command, p);
            EXPECT_FALSE(a.ok) << command << " " << p;
            EXPECT_EQ(a.text, kPathNotVisibleText) << command << " " << p;
        }
    }
    EXPECT_TRUE(fs::exists(secret));
    EXPECT_TRUE(fs::exists(folder));
    // The catalog's own file, though it lies under a listed folder.
    state_->watcher->library_folders->folders.push_back(dir_.string());
    EXPECT_EQ(on("delete_to_trash", (dir_ / "tessary.db").string()).text, kPathNotVisibleText);
    EXPECT_TRUE(fs::exists(dir_ / "tessary.db"));
    // Under a listed folder the command goes on to its own checks.
    state_->watcher->temp_folders->folders.push_back(outside.path().string());
    EXPECT_EQ(ok("read_text_content", path_arg(secret.string()).c_str()), "\"secret\"");
}

TEST_F(FileCommandAccess, LinksInAWatchedFolderLeadNowhereOutsideIt) {
    // The files live in the private desktop, beside its Trash.
    const fs::path base = testing::kDesktopSandbox.files() / "links";
    const fs::path lib = base / "lib", out = base / "out";
    put(lib / "kept.png");
    put(out / "secret.txt", "secret");
    put(out / "victim.txt", "victim");
    put(dir_ / "settings.json", "{\"theme\":1}");
    fs::create_symlink(out / "secret.txt", lib / "passwd.txt");
    fs::create_symlink("/", lib / "rootlink");
    fs::create_symlink(dir_, lib / "datalink");
    fs::create_symlink(out, lib / "outlink");
    state_->watcher->library_folders->folders.push_back(lib.string());

    for (const fs::path& p : {lib / "passwd.txt", lib / "rootlink/proc/self/cmdline", lib / "rootlink/etc/passwd",
                              lib / "datalink/settings.json", lib / "outlink/secret.txt"})
        for (const char* command :
             {"read_text_content", "open_file_with_default_app", "show_in_explorer", "copy_file_to_clipboard"})
            EXPECT_EQ(on(command, p.string()).text, kPathNotVisibleText) << command << " " << p;
    // The trash judges the entry itself: one behind a link to elsewhere is refused.
    for (const fs::path& p : {lib / "outlink/victim.txt", lib / "datalink/tessary.db", lib / "datalink/settings.json",
                              lib / "rootlink/etc/passwd"})
        EXPECT_EQ(on("delete_to_trash", p.string()).text, kPathNotVisibleText) << p;
    EXPECT_TRUE(fs::exists(out / "victim.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "tessary.db"));
    EXPECT_EQ(ok("get_watched_folders"), "[]");  // the catalog still answers

    // Moving a link moves the link; what it points to stays.
    EXPECT_EQ(ok("delete_to_trash", path_arg((lib / "passwd.txt").string()).c_str()), "null");
    EXPECT_FALSE(fs::exists(fs::symlink_status(lib / "passwd.txt")));
    EXPECT_TRUE(fs::is_symlink(testing::kDesktopSandbox.trash() / "files" / "passwd.txt"));
    std::ifstream target(out / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "secret");
    fs::remove_all(base);
}

}  // namespace
}  // namespace tessary
