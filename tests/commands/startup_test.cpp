// The windowless start-up: the state it builds, the settings it applies
// and the failure that stops it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "command_fixture.hpp"
#include "commands/settings.hpp"
#include "commands/startup.hpp"

namespace tessary {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGpuVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

TEST(StartUp, BuildsTheStateAndAppliesDisableGpu) {
    test::TempDir tmp("start");
    const fs::path& dir = tmp.path;
    ::unsetenv(kGpuVar);
    {
        auto state = start_app_state(dir);
        ASSERT_TRUE(state) << state.error();
        ASSERT_TRUE(state.value()->db && state.value()->cache && state.value()->watcher);
        EXPECT_EQ(state.value()->cache->capacity(), 500u);
        EXPECT_TRUE(state.value()->watcher->library_folders->folders.empty());
        EXPECT_TRUE(state.value()->watcher->temp_folders->folders.empty());
        EXPECT_EQ(state.value()->watcher->fs_watcher, nullptr);
        EXPECT_TRUE(fs::exists(dir / "tessary.db"));
        EXPECT_EQ(std::getenv(kGpuVar), nullptr);  // the defaults leave the GPU on
    }
    AppSettings s = default_app_settings();
    s.disable_gpu = true;
    std::ofstream(dir / "settings.json") << app_settings_to_pretty_json(s);
    {
        auto state = start_app_state(dir);
        ASSERT_TRUE(state) << state.error();
        ASSERT_NE(std::getenv(kGpuVar), nullptr);
        EXPECT_STREQ(std::getenv(kGpuVar), "--disable-gpu");
        close_app(state.value(), {});
    }
    ::unsetenv(kGpuVar);
}

TEST(StartUp, CatalogFailureStopsStartUp) {
    test::TempDir tmp("start-fail");
    const fs::path& dir = tmp.path;
    std::ofstream(dir / "file") << "x";
    auto state = start_app_state(dir / "file");
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().rfind("Failed to initialize database: ", 0), 0u) << state.error();
    EXPECT_GT(state.error().size(), std::string("Failed to initialize database: ").size());
}

TEST(StartUp, CloseSavesTheWindowStateThenCheckpoints) {
    test::TempDir tmp("close");
    const fs::path& dir = tmp.path;
    auto state = start_app_state(dir);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state.value()->db->add_watched_folder("/w"));
    ASSERT_GT(fs::file_size(dir / "tessary.db-wal"), 0u);
    int saved = 0;
    close_app(state.value(), [&] { ++saved; });
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(fs::file_size(dir / "tessary.db-wal"), 0u);
}

}  // namespace
}  // namespace tessary
