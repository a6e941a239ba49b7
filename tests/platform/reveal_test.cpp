/*
 * Checks how an item is shown through the desktop's file manager over D-Bus, against a private bus
 * and a fake manager. The fixture starts the bus and points the session address at it; a test then
 * adds a manager that answers, one that stays silent, or none. The last test uses no fixture and
 * so meets the sandbox's dead address.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/desktop.hpp"
#include "platform/desktop_sandbox.hpp"
#include "platform/session_bus.hpp"

namespace tessary::platform {
namespace {

using tessary::testing::FakeFileManager;
using tessary::testing::kDesktopSandbox;
using tessary::testing::PrivateSessionBus;
using tessary::testing::SessionAddress;

// A numbered folder per test keeps each bus's socket and config apart. The address is restored
// before its bus stops.
class Reveal : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = kDesktopSandbox.root() / ("bus-" + std::to_string(++count_));
        std::filesystem::create_directories(folder_);
        bus_ = std::make_unique<PrivateSessionBus>(folder_);
        // The skip returns from SetUp, so the test body does not run. TearDown still does, and
        // resetting the empty `address_` is harmless.
        if (!bus_->running()) GTEST_SKIP() << "dbus-daemon is not available";
        address_ = std::make_unique<SessionAddress>(bus_->address());
        file_ = kDesktopSandbox.files() / "shown 1.png";
        std::ofstream(file_) << "x";
        uri_ = existing_file_uri(file_.native(), EntryKind::regular_file).value();
    }
    void TearDown() override {
        address_.reset();
        bus_.reset();
    }

    static inline int count_ = 0;
    std::filesystem::path folder_, file_;
    std::string uri_;
    std::unique_ptr<PrivateSessionBus> bus_;
    std::unique_ptr<SessionAddress> address_;
};

TEST_F(Reveal, TheFileManagerIsAskedToShowTheFileUri) {
    FakeFileManager manager(bus_->address(), /*answer=*/true);
    ASSERT_TRUE(manager.ready());
    auto r = show_item_in_file_manager(uri_);
    ASSERT_TRUE(r.ok()) << r.error();
    // The URI must arrive unchanged, still escaped and exactly once.
    EXPECT_EQ(manager.shown(), std::vector<std::string>{uri_});
}

TEST_F(Reveal, NoFileManagerOnTheBusIsAnErrorAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    auto r = show_item_in_file_manager(uri_);
    ASSERT_FALSE(r.ok());
    // The error has to name the missing service, so the cause can be told from a timeout.
    EXPECT_NE(r.error().find("FileManager1"), std::string::npos) << r.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Reveal, AFileManagerThatNeverAnswersTimesOut) {
    FakeFileManager manager(bus_->address(), /*answer=*/false);
    ASSERT_TRUE(manager.ready());
    const auto start = std::chrono::steady_clock::now();
    // The limit of 200 replaces the default, so the test need not sit through that.
    auto r = show_item_in_file_manager(uri_, 200);
    ASSERT_FALSE(r.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The request did reach the manager, so the failure comes from the missing reply and not from
    // a failed delivery.
    EXPECT_EQ(manager.shown(), std::vector<std::string>{uri_});
}

TEST(RevealWithoutBus, NoSessionBusIsAnError) {
    // The sandbox's bus address names a socket that does not exist.
    auto r = show_item_in_file_manager("file:///x");
    EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace tessary::platform
