// The windowless start-up: the state it builds, the settings it applies
// and the failure that stops it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "command_fixture.hpp"
#include "settings/settings.hpp"
#include "commands/startup.hpp"

namespace tessary {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGpuVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The variable belongs to the process environment and outlives any state, so it is cleared before
// the first start and again at the end. Otherwise a value from elsewhere would fail the first
// block, and this test's value would reach later tests in the same process.
TEST(StartUp, BuildsTheStateAndAppliesDisableGpu) {
    testing::TempFolder tmp("start");
    const fs::path& dir = tmp.path();
    ::unsetenv(kGpuVar);
    {
        // This first start finds no settings.json, as the test has not written one yet, so the
        // default settings decide.
        auto state = start_app_state(dir);
        ASSERT_TRUE(state) << state.error();
        ASSERT_TRUE(state.value()->db && state.value()->cache && state.value()->watcher);
        EXPECT_EQ(state.value()->cache->capacity(), 500u);
        EXPECT_TRUE(state.value()->watcher->library_folders->folders.empty());
        EXPECT_TRUE(state.value()->watcher->temp_folders->folders.empty());
        // The folder watcher is not running yet; setup_app starts it later.
        EXPECT_EQ(state.value()->watcher->fs_watcher, nullptr);
        EXPECT_TRUE(fs::exists(dir / "tessary.db"));
        EXPECT_EQ(std::getenv(kGpuVar), nullptr);  // the defaults leave the GPU on
    }
    AppSettings s = default_app_settings();
    s.disable_gpu = true;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next start reads it.
    std::ofstream(dir / "settings.json") << app_settings_to_pretty_json(s);
    {
        auto state = start_app_state(dir);
        ASSERT_TRUE(state) << state.error();
        ASSERT_NE(std::getenv(kGpuVar), nullptr);
        EXPECT_STREQ(std::getenv(kGpuVar), "--disable-gpu");
        // The second argument is the callback that saves the window state; an empty one is
        // accepted and nothing is saved.
        close_app(state.value(), {});
    }
    ::unsetenv(kGpuVar);
}

TEST(StartUp, CatalogFailureStopsStartUp) {
    testing::TempFolder tmp("start-fail");
    const fs::path& dir = tmp.path();
    // A regular file takes the place of the data folder, so no database can be created beneath it.
    std::ofstream(dir / "file") << "x";
    auto state = start_app_state(dir / "file");
    ASSERT_FALSE(state);
    // rfind with position 0 matches at the start alone, which makes this a prefix test. The size
    // check that follows requires a cause after the prefix.
    EXPECT_EQ(state.error().rfind("Failed to initialize database: ", 0), 0u) << state.error();
    EXPECT_GT(state.error().size(), std::string("Failed to initialize database: ").size());
}

TEST(StartUp, CloseSavesTheWindowStateThenCheckpoints) {
    testing::TempFolder tmp("close");
    const fs::path& dir = tmp.path();
    auto state = start_app_state(dir);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state.value()->db->add_watched_folder("/w"));
    // The added folder must have left data in the write-ahead log, or the zero size checked at the
    // end would prove nothing.
    ASSERT_GT(fs::file_size(dir / "tessary.db-wal"), 0u);
    int saved = 0;
    close_app(state.value(), [&] { ++saved; });
    EXPECT_EQ(saved, 1);
    // file_size throws when the file is missing, so the log must still be there and be cut to zero
    // bytes, which takes a truncating checkpoint.
    EXPECT_EQ(fs::file_size(dir / "tessary.db-wal"), 0u);
}

// Records what the set-up hook asks of the window.
class RecordingWindow : public WindowControl {
public:
    std::vector<std::string> calls;
    Result<void> maximize() override { return note("maximize"); }
    Result<void> set_inner_size(PhysicalSize s) override {
        return note("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    Result<void> set_outer_position(PhysicalPosition p) override {
        return note("position " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    Result<void> show() override { return note("show"); }

private:
    // Each operation is logged before it fails, so an expected list with several entries also
    // proves that the hook went on after an error.
    Result<void> note(std::string call) {
        calls.push_back(std::move(call));
        // Failures must not stop the hook.
        return make_error("window operation failed");
    }
};

TEST(SetUp, RestoresTheSavedGeometryThenShowsTheWindow) {
    using V = std::vector<std::string>;
    // An unset optional stands for a value missing from the saved settings.
    struct Case {
        std::optional<double> w, h, x, y;
        std::optional<bool> maximized;
        V expected;
    };
    // Halves round away from zero: 820.5 gives 821 and -20.5 gives -21. Values beyond the integer
    // type are clamped, so 1e12 becomes 4294967295 for a side and 2147483647 for a coordinate. A
    // saved maximized state replaces both size and position, and a position needs both x and y.
    const Case cases[] = {
        {1280.4, 820.5, 10, -20.5, std::nullopt, {"size 1280x821", "position 10,-21", "show"}},
        {1280, 820, 10, 20, true, {"maximize", "show"}},
        {1280, 820, 10, 20, false, {"size 1280x820", "position 10,20", "show"}},
        // Both sides must exceed 200; the position is restored regardless.
        {200, 900, 5, 6, std::nullopt, {"position 5,6", "show"}},
        {201, 201, std::nullopt, 6, std::nullopt, {"size 201x201", "show"}},
        {std::nullopt, 900, std::nullopt, std::nullopt, std::nullopt, {"show"}},
        {1e12, 300, 1e12, -1e12, std::nullopt, {"size 4294967295x300", "position 2147483647,-2147483648", "show"}},
    };
    for (const auto& c : cases) {
        testing::TempFolder tmp("setup");
        AppSettings s = default_app_settings();
        s.window_width = c.w;
        s.window_height = c.h;
        s.window_x = c.x;
        s.window_y = c.y;
        s.is_maximized = c.maximized;
        std::ofstream(tmp.path() / "settings.json") << app_settings_to_pretty_json(s);
        RecordingWindow window;
        // With a null state the call exercises the window part alone.
        setup_app(&window, tmp.path(), nullptr, nullptr);
        // In the failure message -1 marks an unset side.
        EXPECT_EQ(window.calls, c.expected) << (c.w ? *c.w : -1) << " " << (c.h ? *c.h : -1);
    }
    // NaN has no pixel value and becomes 0, which is below the 200 limit for restoring a size.
    EXPECT_EQ(window_side_pixels(std::nan("")), 0u);
    EXPECT_EQ(window_coordinate_pixels(-0.5), -1);
}

TEST(SetUp, StartsTheWatcherWithoutAWindow) {
    testing::TempFolder tmp("setup-watch");
    auto state = start_app_state(tmp.path());
    ASSERT_TRUE(state) << state.error();
    setup_app(nullptr, tmp.path(), state.value(), nullptr);
    EXPECT_NE(state.value()->watcher->fs_watcher, nullptr);
    close_app(state.value(), {});
}

// Gives fixed answers for the save on close; the maximized flag is the one the test later reads
// back from the settings file.
class MaximizedWindow : public AppWindow {
public:
    Result<bool> is_maximized() const override { return true; }
    Result<PhysicalSize> inner_size() const override { return PhysicalSize{1000, 700}; }
    Result<PhysicalPosition> outer_position() const override { return PhysicalPosition{}; }
    double scale_factor() const override { return 1.0; }
};

TEST(WindowEvents, CloseSavesChecksPointsAndExitsOthersAreIgnored) {
    testing::TempFolder tmp("events");
    auto state = start_app_state(tmp.path());
    ASSERT_TRUE(state) << state.error();
    std::vector<int> exits;
    // Unlike a real exit this returns, so one test can send several events and collect the exit
    // codes in order.
    const auto exit_process = [&](int code) { exits.push_back(code); };
    MaximizedWindow window;
    handle_window_event(WindowEvent::other, &window, tmp.path(), state.value(), exit_process);
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(fs::exists(tmp.path() / "settings.json"));

    ASSERT_TRUE(state.value()->db->add_watched_folder("/w"));
    handle_window_event(WindowEvent::close_requested, &window, tmp.path(), state.value(), exit_process);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(load_app_settings(tmp.path()).is_maximized, std::optional<bool>(true));
    EXPECT_EQ(fs::file_size(tmp.path() / "tessary.db-wal"), 0u);
    // A destroyed window has nothing left to query, so null is passed; the process must still exit
    // with code 0.
    handle_window_event(WindowEvent::destroyed, nullptr, tmp.path(), state.value(), exit_process);
    EXPECT_EQ(exits, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace tessary
