/*
 * Runs the command bodies directly against a private state and a fake host, and compares their
 * answers, error texts, files and call order with fixed expectations. The fixture gives each test
 * an emptied data folder, a new catalog database and a FakeShellHandle whose clipboard and
 * relaunch hooks start out unset. A test lists its folders with watch(), calls a body through
 * run() and reads the effect back from disk, from the catalog or from a fake's record. Some tests
 * call the function behind a command instead, with no context at all. Because the data folder is
 * one fixed path in the sandbox, two of these tests cannot share that sandbox at the same time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "commands/file_commands.hpp"
#include "commands/path_access.hpp"
#include "commands/perf_log.hpp"
#include "commands/relaunch.hpp"
#include "commands/settings_commands.hpp"
#include "settings/settings.hpp"
#include "commands/shell_services.hpp"
#include "commands/startup.hpp"
#include "commands/window_state.hpp"
#include "platform/desktop_sandbox.hpp"
#include "platform/file_io.hpp"
#include "platform/session_bus.hpp"
#include "settings/test_files.hpp"

namespace tessary {
namespace {

using tessary::testing::kDesktopSandbox;
using Clock = std::chrono::steady_clock;

// The data folder the handle gives the command bodies: one folder of the
// sandbox, emptied by each test that uses it.
std::filesystem::path command_data_dir() { return kDesktopSandbox.root() / "data"; }

// A host with its own data folder, clipboard and relaunch hooks.
class FakeShellHandle final : public AppHandle, public ShellServices {
public:
    // Events are dropped and reported as delivered, so a command that emits does not fail for want
    // of a page.
    Result<void> emit(std::string_view, std::string) override { return {}; }
    const ShellServices* shell() const override { return this; }
    std::filesystem::path data_folder() const override { return command_data_dir(); }
    std::shared_ptr<platform::Clipboard> clipboard() const override { return clipboard_; }
    RelaunchHooks relaunch_hooks() const override { return hooks_; }

    // Null until a test installs one; a copy command run before that gets kNoClipboardText.
    std::shared_ptr<platform::Clipboard> clipboard_;
    RelaunchHooks hooks_;
};

// State shared by a test's calls: what one run() changes in the catalog or the data folder, the
// next one sees.
class Commands : public ::testing::Test {
protected:
    // The data folder has the same path in every test, so leftovers of an earlier one must go
    // first. The catalog lives in a folder of its own, which lets tests clear or replace the data
    // folder without touching the open database.
    void SetUp() override {
        std::filesystem::remove_all(command_data_dir());
        std::filesystem::create_directories(command_data_dir());
        catalog_dir_ = std::make_unique<testing::TempFolder>();
        auto db = open_database(catalog_dir_->path());
        // A fatal failure in SetUp keeps the test body from running, so no test meets a state
        // without a database.
        ASSERT_TRUE(db.ok()) << db.error();
        state_ = std::make_shared<AppState>();
        state_->db = db.value();
        state_->watcher = std::make_shared<WatcherState>();
    }

    // The file commands act only under watched or temporary folders (or on
    // cataloged paths); the tests' folders are listed as library folders.
    void watch(const std::filesystem::path& folder) {
        // The whole folder becomes visible to the commands, so one call covers every file a test
        // puts there, including files written later.
        state_->watcher->library_folders->folders.push_back(folder.string());
    }

    // The name does not select the body, it only labels the context and turns up in "invalid args"
    // errors, so it has to match the body passed. A success is JSON text: a command with nothing
    // to return answers the four letters null, and an empty string comes back as two quote
    // characters.
    Result<std::string> run(CommandBody body, std::string_view name, const Json& args) {
        CallArgs call_args = args;
        CommandContext ctx(name, call_args, state_, app_);
        return body(ctx);
    }

    std::filesystem::path settings_file() const { return command_data_dir() / "settings.json"; }

    // Declared before state_ and therefore destroyed after it: the fixture lets go of the database
    // before the folder holding it is removed.
    std::unique_ptr<testing::TempFolder> catalog_dir_;
    AppStatePtr state_;
    std::shared_ptr<FakeShellHandle> app_ = std::make_shared<FakeShellHandle>();
};

// Builds the row from the path alone and does not look at the disk. For /x/kept.png it gives the
// id "id-kept.png" and the extension "png". The id ignores the folder, so two files of the same
// name would share one, and the path must have an extension, as substr(1) throws on an empty
// string.
MediaItem catalog_item(const std::filesystem::path& path) {
    MediaItem m;
    m.path = path.string();
    m.id = "id-" + path.filename().string();
    m.file_name = path.filename().string();
    m.directory = path.parent_path().string();
    m.extension = path.extension().string().substr(1);
    m.media_type = MediaType::Image;
    m.file_size = 1;
    return m;
}

// Sorted, so that comparisons do not depend on the order in which the database lists its rows.
std::vector<std::string> catalog_paths(Database& db) {
    std::vector<std::string> out;
    // The result is kept in a variable because the loop below reads through value(), and a
    // temporary could be gone before the first step.
    const auto mtimes = db.get_path_mtimes();
    for (const auto& [path, mtime] : mtimes.value()) out.push_back(path);
    std::sort(out.begin(), out.end());
    return out;
}

// Three files cover the outcomes: one cataloged file is deleted, one has to stay with its row, and
// one that was never cataloged is deleted too.
TEST_F(Commands, DeleteToTrashMovesTheFileAndDropsItsCatalogRow) {
    const auto dir = kDesktopSandbox.files() / "trash-cmd";
    std::filesystem::create_directories(dir);
    const auto kept = dir / "kept.png", gone = dir / "gone.png", loose = dir / "not cataloged.png";
    for (const auto& p : {kept, gone, loose}) write_file(p, "png");
    ASSERT_TRUE(state_->db->upsert_items_batch({catalog_item(kept), catalog_item(gone)}).ok());
    watch(dir);

    EXPECT_EQ(run(cmd_delete_to_trash, "delete_to_trash", {{"path", gone.string()}}).value(), "null");
    EXPECT_FALSE(std::filesystem::exists(gone));
    // The content goes to files/ under its own name, and a record with .trashinfo appended goes to
    // info/. Both are checked, since a desktop needs the record to restore the file.
    EXPECT_EQ(slurp(kDesktopSandbox.trash() / "files" / "gone.png"), "png");
    EXPECT_TRUE(std::filesystem::exists(kDesktopSandbox.trash() / "info" / "gone.png.trashinfo"));
    EXPECT_EQ(catalog_paths(*state_->db), std::vector<std::string>{kept.string()});

    // A file without a row is no error: being in a watched folder is enough.
    EXPECT_EQ(run(cmd_delete_to_trash, "delete_to_trash", {{"path", loose.string()}}).value(), "null");
    EXPECT_FALSE(std::filesystem::exists(loose));

    // Nothing there, a dangling link: "File not found", nothing changes.
    const auto dangling = dir / "dangling.png";
    // The link itself exists while its target does not, so a check that follows links sees no file
    // here.
    std::filesystem::create_symlink(dir / "nowhere", dangling);
    for (const std::string& p : {(dir / "missing.png").string(), dangling.string()}) {
        auto r = run(cmd_delete_to_trash, "delete_to_trash", {{"path", p}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "File not found");
    }
    // A NUL byte never names a file the page shows.
    EXPECT_EQ(run(cmd_delete_to_trash, "delete_to_trash", {{"path", kept.string() + std::string(1, '\0') + "x"}})
                  .error(),
              kPathNotVisibleText);
    // is_symlink looks at the link itself; exists() would follow it and answer false even with the
    // link untouched.
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    // Cut at its NUL byte, the refused path would read as kept.png. The row that is still there
    // shows the call did not act on the shorter name.
    EXPECT_EQ(catalog_paths(*state_->db), std::vector<std::string>{kept.string()});
}

// Records each path and URI pair in call order and always succeeds, so an empty list proves that a
// refusal came before the clipboard was reached.
struct FakeClipboard : platform::Clipboard {
    Result<void> set_file(const std::string& path, const std::string& uri) override {
        calls.emplace_back(path, uri);
        return {};
    }
    std::vector<std::pair<std::string, std::string>> calls;
};

// The functions are called without the command layer first, so the errors are their own and not
// those of the check for visible paths.
TEST_F(Commands, LaunchingCommandsActOnlyOnExistingPaths) {
    const auto dir = kDesktopSandbox.files() / "launch";
    std::filesystem::create_directories(dir);
    const auto file = dir / "a b.png";
    write_file(file, "x");
    // The image extension must not be enough: the type of the file decides, and a FIFO is not a
    // regular file.
    const auto fifo = dir / "fifo.png";
    ::mkfifo(fifo.c_str(), 0600);

    struct Case {
        std::string path;
        std::string error;
    };
    // The first three do not start with "/", which rules out even a file URL naming a file that
    // exists. The last is the existing file plus one NUL byte, so its error has to come from the
    // byte and not from a failed lookup.
    const Case refused[] = {
        {"https://example.com/x.png", "not an absolute file path"},
        {"file://" + file.string(), "not an absolute file path"},
        {"relative/a.png", "not an absolute file path"},
        {(dir / "missing.png").string(), "No such file or directory (os error 2)"},
        {file.string() + std::string(1, '\0'), "nul byte found in provided data"},
    };
    FakeClipboard clipboard;
    // All refusals together get two seconds. None may wait for anything, as a plain open of the
    // FIFO for reading would until a writer appears.
    const auto start = Clock::now();
    for (const auto& c : refused) {
        EXPECT_EQ(open_file_with_default_app(c.path).error(), c.error) << c.path;
        EXPECT_EQ(show_in_explorer(c.path).error(), c.error) << c.path;
        EXPECT_EQ(copy_file_to_clipboard(&clipboard, c.path).error(), c.error) << c.path;
    }
    // Only a regular file is handed to an application.
    EXPECT_EQ(open_file_with_default_app(fifo.string()).error(), "not a regular file");
    // A folder is refused here although it exists; opening folders is left to show_in_explorer.
    EXPECT_EQ(open_file_with_default_app(dir.string()).error(), "not a regular file");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(clipboard.calls.empty());

    // The sandbox has no application for the file.
    EXPECT_EQ(open_file_with_default_app(file.string()).error(),
              "No application is registered as handling this file");

    // The clipboard gets the plain path and its file URI. Only the URI is escaped, so "a b.png"
    // becomes "a%20b.png". The folder part is expected as it stands, which holds while the sandbox
    // path has no character that needs escaping.
    ASSERT_TRUE(copy_file_to_clipboard(&clipboard, file.string()).ok());
    ASSERT_EQ(clipboard.calls.size(), 1u);
    EXPECT_EQ(clipboard.calls[0].first, file.string());
    EXPECT_EQ(clipboard.calls[0].second, "file://" + dir.string() + "/a%20b.png");
    // A null clipboard is an accepted argument and answered with an error.
    EXPECT_EQ(copy_file_to_clipboard(nullptr, file.string()).error(), platform::kNoClipboardText);
    watch(dir);
    // The command takes the host's clipboard; without one it fails.
    EXPECT_EQ(run(cmd_copy_file_to_clipboard, "copy_file_to_clipboard", {{"path", file.string()}}).error(),
              platform::kNoClipboardText);
    // Installed after the failed run on the same host: the command asks for the clipboard at each
    // call, so the next run finds it.
    auto installed = std::make_shared<FakeClipboard>();
    app_->clipboard_ = installed;
    EXPECT_EQ(run(cmd_copy_file_to_clipboard, "copy_file_to_clipboard", {{"path", file.string()}}).value(), "null");
    EXPECT_EQ(installed->calls.size(), 1u);
}

// The first call has to come before the private bus exists, because it checks what happens when no
// file manager can be asked.
TEST_F(Commands, ShowInExplorerAsksTheFileManagerElseOpensTheFolder) {
    const auto file = kDesktopSandbox.files() / "reveal.png";
    write_file(file, "x");
    // No session bus, and no application for the folder: the fallback's error.
    EXPECT_EQ(show_in_explorer(file.string()).error(), "No application is registered as handling this file");

    const auto bus_dir = kDesktopSandbox.root() / "cmd-bus";
    std::filesystem::create_directories(bus_dir);
    tessary::testing::PrivateSessionBus bus(bus_dir);
    // The fallback has been checked by now; without the daemon the rest is reported as skipped,
    // not as failed.
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not available";
    tessary::testing::SessionAddress address(bus.address());
    tessary::testing::FakeFileManager manager(bus.address(), true);
    ASSERT_TRUE(manager.ready());
    watch(file.parent_path());
    // The key "other" is not an argument of the command and must be ignored.
    EXPECT_EQ(run(cmd_show_in_explorer, "show_in_explorer", {{"path", file.string()}, {"other", 1}}).value(),
              "null");
    // The file manager is given the URI of the file itself, not of its folder, and is asked once.
    EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + file.string()});
}

// Each file stands for one rule of the reader: empty content, escaping, encoding, file type and
// size limit.
TEST_F(Commands, ReadTextContent) {
    testing::TempFolder dir;
    const auto fifo = dir.path() / "fifo.txt";
    ::mkfifo(fifo.c_str(), 0600);
    write_file(dir.path() / "empty.txt", "");
    // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
    // "a" is one.
    write_file(dir.path() / "bom.txt", "\xEF\xBB\xBF" "a\"\n\x01");
    // The explicit length of 4 keeps the final NUL: the bytes are FF FE 61 00, and FF cannot occur
    // in UTF-8.
    write_file(dir.path() / "utf16.txt", std::string("\xFF\xFE" "a\0", 4));
    watch(dir.path());

    const auto start = Clock::now();
    const std::pair<std::filesystem::path, const char*> answers[] = {
        {dir.path() / "empty.txt", "\"\""},
        {dir.path() / "bom.txt", "\"\xEF\xBB\xBF" "a\\\"\\n\\u0001\""},
    };
    for (const auto& [p, json] : answers)
        EXPECT_EQ(run(cmd_read_text_content, "read_text_content", {{"path", p.string()}}).value(), json) << p;
    // Reading the folder or the FIFO has to end in an error at once; the time limit below covers
    // both tables.
    const std::pair<std::filesystem::path, const char*> errors[] = {
        {dir.path() / "utf16.txt", "stream did not contain valid UTF-8"},
        {dir.path(), "Is a directory (os error 21)"},
        {fifo, "not a regular file"},
        {dir.path() / "missing.txt", "No such file or directory (os error 2)"},
    };
    for (const auto& [p, text] : errors)
        EXPECT_EQ(run(cmd_read_text_content, "read_text_content", {{"path", p.string()}}).error(), text) << p;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    // Past 64 MiB: an error, not the content. A sparse file costs no disk.
    const auto big = dir.path() / "big.txt";
    write_file(big, "");
    // One byte above the limit, the smallest size that must be refused.
    std::filesystem::resize_file(big, platform::kMaxTextFileBytes + 1);
    EXPECT_EQ(read_text_content(platform::resolve_file(big.string()).value()).error(), "file is larger than 64 MiB");
}

// Answers each query from a public field, which can hold a value or an error, so a test can make a
// single query fail.
class FakeWindow : public AppWindow {
public:
    // These defaults differ from the geometry the test stores (1500 x 900 at 5, 6), so a field
    // that was or was not taken over shows in the file.
    Result<bool> maximized = false;
    Result<PhysicalSize> size = PhysicalSize{1024, 768};
    Result<PhysicalPosition> position = PhysicalPosition{-8, 40};
    mutable int queries = 0;

    Result<bool> is_maximized() const override { ++queries; return maximized; }
    Result<PhysicalSize> inner_size() const override { ++queries; return size; }
    Result<PhysicalPosition> outer_position() const override { ++queries; return position; }
    // At a factor of 1.0 physical and logical pixels are equal, and 1024 x 768 is expected in the
    // settings unchanged.
    double scale_factor() const override { return 1.0; }
};

TEST_F(Commands, SaveWindowState) {
    // One situation: the file beforehand, the window's answers, and the difference expected
    // between the settings read and those written.
    struct Case {
        const char* name;
        std::optional<std::string> file_before;  // nullopt: no file
        std::function<void(FakeWindow&)> set_up;
        std::function<void(AppSettings&)> expected_change;  // applied to what was stored
        // False demands that the file is not touched, and needs file_before to be set. With true
        // and an empty change, the text is the same whether the file was rewritten or left.
        bool writes = true;
    };
    AppSettings stored = default_app_settings();
    stored.window_width = 1500.0;
    stored.window_height = 900.0;
    stored.window_x = 5.0;
    stored.window_y = 6.0;
    const std::string stored_text = app_settings_to_pretty_json(stored);
    // The geometry is taken over only when both sides are above 200: 201 x 201 is stored, 200 x
    // 768 is not. A window that is too small or whose position is unknown keeps all four stored
    // numbers, never a mix of old and new. A maximised window changes only its flag, so the size
    // to return to survives. A negative position is valid.
    const Case cases[] = {
        {"maximised, no file", std::nullopt, [](FakeWindow& w) { w.maximized = true; },
         [](AppSettings& s) { s.is_maximized = true; }},
        {"maximised keeps the stored geometry", stored_text, [](FakeWindow& w) { w.maximized = true; },
         [](AppSettings& s) { s.is_maximized = true; }},
        {"normal window", stored_text, [](FakeWindow&) {},
         [](AppSettings& s) {
             s.window_width = 1024.0;
             s.window_height = 768.0;
             s.window_x = -8.0;
             s.window_y = 40.0;
             s.is_maximized = false;
         }},
        {"width exactly 200", stored_text, [](FakeWindow& w) { w.size = PhysicalSize{200, 768}; },
         [](AppSettings&) {}},
        {"height under 200", stored_text, [](FakeWindow& w) { w.size = PhysicalSize{800, 100}; },
         [](AppSettings&) {}},
        {"both sides 201", stored_text, [](FakeWindow& w) { w.size = PhysicalSize{201, 201}; },
         [](AppSettings& s) {
             s.window_width = 201.0;
             s.window_height = 201.0;
             s.window_x = -8.0;
             s.window_y = 40.0;
         }},
        {"position query fails", stored_text,
         [](FakeWindow& w) { w.position = make_error("no position"); }, [](AppSettings&) {}},
        {"malformed file", std::string("{oops"), [](FakeWindow&) {},
         [](AppSettings& s) {
             s.window_width = 1024.0;
             s.window_height = 768.0;
             s.window_x = -8.0;
             s.window_y = 40.0;
         }},
        {"maximised query fails", stored_text, [](FakeWindow& w) { w.maximized = make_error("gone"); },
         [](AppSettings&) {}, false},
    };
    for (const auto& c : cases) {
        // All cases share one path, so the file of the previous case must go before "no file" can
        // mean that.
        std::filesystem::remove(settings_file());
        if (c.file_before) write_file(settings_file(), *c.file_before);
        // A file that differs from every form written marks "not rewritten".
        if (!c.writes) write_file(settings_file(), *c.file_before + " ");
        FakeWindow window;
        c.set_up(window);
        save_window_state(window, state_->settings, command_data_dir());
        if (!c.writes) {
            EXPECT_EQ(slurp(settings_file()), *c.file_before + " ") << c.name;
            continue;
        }
        // A missing or malformed file counts as the defaults.
        AppSettings want = c.file_before == stored_text ? stored : default_app_settings();
        // The change is applied to the settings the save should have started from, so every field
        // it leaves alone is checked as well.
        c.expected_change(want);
        // Comparing the whole text also fixes the pretty-printed layout.
        EXPECT_EQ(slurp(settings_file()), app_settings_to_pretty_json(want)) << c.name;
    }
}

// The same path is in turn absent, a file, a folder and a FIFO; each form is removed before the
// next is made.
TEST_F(Commands, PerfLog) {
    // No log yet is an empty text and not an error.
    EXPECT_EQ(run(cmd_get_perf_log_content, "get_perf_log_content", Json()).value(), "\"\"");
    const auto log = command_data_dir() / "perf.jsonl";
    write_file(log, "{\"a\":1}\n");
    EXPECT_EQ(run(cmd_get_perf_log_content, "get_perf_log_content", Json()).value(), R"("{\"a\":1}\n")");
    // C3 opens a two-byte sequence whose second byte never comes.
    write_file(log, "\xC3");
    EXPECT_EQ(get_perf_log_content(command_data_dir()).error(), "stream did not contain valid UTF-8");
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);
    EXPECT_EQ(get_perf_log_content(command_data_dir()).error(), "Is a directory (os error 21)");
    std::filesystem::remove(log);
    ::mkfifo(log.c_str(), 0600);
    EXPECT_EQ(get_perf_log_content(command_data_dir()).error(), "not a regular file");
    // Needed for the later check that writing an entry leaves no log behind.
    std::filesystem::remove(log);

    // A new data folder is created by the read.
    testing::TempFolder dir;
    EXPECT_EQ(get_perf_log_content(dir.path() / "new").value(), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "new"));

    // The entry is accepted and answered with null, yet no log file appears. The argument is still
    // required, as the next call shows.
    EXPECT_EQ(run(cmd_write_perf_log, "write_perf_log", {{"logEntry", "{\"x\":1}"}}).value(), "null");
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(run(cmd_write_perf_log, "write_perf_log", Json::object()).error(),
              "invalid args `logEntry` for command `write_perf_log`: command write_perf_log missing required key "
              "logEntry");
}

TEST_F(Commands, SettingsCommands) {
    // The arguments are an array here, which shows that the command does not look at them.
    EXPECT_EQ(run(cmd_get_app_settings, "get_app_settings", Json::array()).value(),
              app_settings_to_json(default_app_settings()));
    EXPECT_FALSE(std::filesystem::exists(settings_file()));  // a read writes nothing

    // A JSON array fills the fields by position: 1600 in twelfth place becomes window_width, and
    // the last value becomes disable_gpu.
    const Json array_form = Json::parse(
        R"([false,"River","small","name_asc","/m",["image"],null,true,null,null,null,1600,null,null,null,null,true])");
    EXPECT_EQ(run(cmd_save_app_settings, "save_app_settings", {{"settings", array_form}}).value(), "null");
    const std::string saved = slurp(settings_file());
    // The whole number 1600 is written as 1600.0, since the field is a floating-point one.
    EXPECT_NE(saved.find("\"window_width\": 1600.0,"), std::string::npos);
    EXPECT_NE(saved.find("\"window_height\": 800.0,"), std::string::npos);  // merged from the defaults
    // The closing brace in the expected text also fixes disable_gpu as the last field of the file.
    EXPECT_NE(saved.find("\"disable_gpu\": true\n}"), std::string::npos);

    // One case for each kind of mismatch: a required field is missing, a field has the wrong type,
    // and the value is no struct at all.
    const std::pair<Json, const char*> bad[] = {
        {Json::parse(R"({"is_sidebar_open":true,"grid_size":"s","sort_by":"x"})"),
         "invalid args `settings` for command `save_app_settings`: missing field `layout_mode`"},
        {Json::parse(R"({"is_sidebar_open":true,"layout_mode":"a","grid_size":"s","sort_by":"x","window_x":"1"})"),
         "invalid args `settings` for command `save_app_settings`: invalid type: string \"1\", expected f64"},
        {Json("x"),
         "invalid args `settings` for command `save_app_settings`: invalid type: string \"x\", expected struct "
         "AppSettings"},
    };
    for (const auto& [value, text] : bad)
        EXPECT_EQ(run(cmd_save_app_settings, "save_app_settings", {{"settings", value}}).error(), text);
    // Arguments are checked before anything is written, so a refused save leaves the earlier file
    // byte for byte.
    EXPECT_EQ(slurp(settings_file()), saved);
}

// Writes down the call instead of starting a program, then reports a failure, so every relaunch
// here also shows that a failed spawn does not stop it. The log is a reference to the test's
// vector, which the other hooks append to as well; that gives one common order.
struct FakeSpawner : platform::ProcessSpawner {
    explicit FakeSpawner(std::vector<std::string>& log) : log(log) {}
    Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& argv) override {
        std::string line = "spawn " + program;
        for (const auto& a : argv) line += " [" + a + "]";
        // Read at the moment of the spawn, as this is the environment a child would inherit.
        if (std::getenv(kGpuOffVariable)) line += " with the GPU variable";
        log.push_back(line);
        return make_error("spawn failures are ignored");
    }
    std::vector<std::string>& log;
};

TEST_F(Commands, RelaunchSavesThenSpawnsTheExecutableThenExits) {
    std::vector<std::string> log;
    FakeWindow window;
    window.size = PhysicalSize{640, 480};
    RelaunchHooks hooks;
    // Logs when the window is asked for, which places the saving of its state in the order checked
    // below.
    hooks.main_window = [&]() -> const AppWindow* {
        log.push_back("window");
        return &window;
    };
    hooks.executable_path = [] { return std::optional<std::filesystem::path>("/opt/tessary/tessary"); };
    hooks.spawner = std::make_shared<FakeSpawner>(log);
    hooks.exit_cleanup = [&] { log.push_back("cleanup"); };
    hooks.exit_process = [&](int code) { log.push_back("exit " + std::to_string(code)); };
    // The second argument contains a space and must reach the new instance as a single element.
    hooks.arguments = {"--data-dir", "/srv/tessary data"};

    // Returns only because the exit hook is a fake that records the code.
    relaunch_app(hooks, state_, command_data_dir());
    // The window comes first so that the new instance finds the saved size, and the cleanup comes
    // after the spawn. The program run is /proc/self/exe, while the executable's path is passed as
    // the first element of argv.
    EXPECT_EQ(log, (std::vector<std::string>{"window",
                                             "spawn /proc/self/exe [/opt/tessary/tessary] [--data-dir] [/srv/tessary data]",
                                             "cleanup", "exit 0"}));
    // 640 came from the fake window, so the state did reach the file.
    EXPECT_EQ(load_app_settings(command_data_dir()).window_width, 640.0);

    // No executable path and no window: no new instance, still exit 0.
    log.clear();
    hooks.executable_path = [] { return std::optional<std::filesystem::path>(); };
    hooks.main_window = [] { return static_cast<const AppWindow*>(nullptr); };
    app_->hooks_ = hooks;
    EXPECT_EQ(run(cmd_relaunch_app, "relaunch_app", Json::object()).value(), "null");
    // With no path the spawner is not called, but cleanup and exit still follow. The replaced
    // window hook logs nothing, hence no "window" entry.
    EXPECT_EQ(log, (std::vector<std::string>{"cleanup", "exit 0"}));
}

// Two relaunches with the same variable value differ only in who set it, which the state remembers
// in set_gpu_off_variable. The hooks for the window and the cleanup stay unset, so relaunch_app
// has to manage without them.
TEST_F(Commands, RelaunchHandsOnTheGpuVariableOnlyWhenStartUpDidNotSetIt) {
    std::vector<std::string> log;
    RelaunchHooks hooks;
    hooks.executable_path = [] { return std::optional<std::filesystem::path>("/opt/tessary/tessary"); };
    hooks.spawner = std::make_shared<FakeSpawner>(log);
    hooks.exit_process = [](int) {};
    const std::string spawn = "spawn /proc/self/exe [/opt/tessary/tessary]";

    // Set by someone else: passed on untouched.
    ::setenv(kGpuOffVariable, "--disable-gpu", 1);
    // False means the variable came from outside, so relaunch_app must leave it for the child.
    state_->set_gpu_off_variable = false;
    relaunch_app(hooks, state_, command_data_dir());
    // Set by this start-up (settings say the GPU is off): the new program decides alone.
    write_file(settings_file(), R"({"is_sidebar_open":true,"layout_mode":"Tile","grid_size":"medium",)"
                                R"("sort_by":"date_desc","disable_gpu":true})");
    ::unsetenv(kGpuOffVariable);
    // The variable was unset just before, so the start-up has to set it from disable_gpu in the
    // file and remember that it did.
    auto started = start_app_state(command_data_dir());
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(started.value()->set_gpu_off_variable);
    ASSERT_STREQ(std::getenv(kGpuOffVariable), "--disable-gpu");
    relaunch_app(hooks, started.value(), command_data_dir());
    // The order matters: the first spawn still sees the variable, the second must not.
    EXPECT_EQ(log, (std::vector<std::string>{spawn + " with the GPU variable", spawn}));
    // The variable is removed from this process too, so it does not leak into later tests.
    EXPECT_EQ(std::getenv(kGpuOffVariable), nullptr);
}

}  // namespace
}  // namespace tessary
