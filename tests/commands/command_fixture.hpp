/*
 * Gives each command test its own database on disk and runs calls through the real dispatcher as
 * if they were synchronous. SetUp opens the database, puts it into the shared state and hands
 * state and pool to the dispatcher; a derived fixture must run it before it uses db(). The ok and
 * err helpers parse the JSON text, wait for the answer and check which way the call ended.
 */
#pragma once
// A real catalog in a temporary folder, the managed state and a dispatcher,
// with a helper that sends one call and waits for its answer.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "commands/task_pool.hpp"
#include "db/database.hpp"
#include "temp_folder.hpp"

namespace tessary::test {

// The id is derived from the path, so a test can write it down without a lookup. The extension
// keeps its case: "two.PNG" gives "PNG", and a name without a dot gives an empty text.
inline MediaItem make_item(const std::string& directory, const std::string& file_name, MediaType type,
                           int64_t created_at, uint64_t size) {
    MediaItem m;
    m.path = directory + "/" + file_name;
    m.id = "id:" + m.path;
    m.file_name = file_name;
    m.directory = directory;
    auto dot = file_name.rfind('.');
    m.extension = dot == std::string::npos ? "" : file_name.substr(dot + 1);
    m.media_type = type;
    m.file_size = size;
    m.created_at = created_at;
    m.modified_at = created_at;
    return m;
}

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<testing::TempFolder>("cmd");
        dir_ = folder_->path();
        auto db = open_database(dir_);
        ASSERT_TRUE(db) << db.error();
        state_ = std::make_shared<AppState>();
        state_->db = db.value();
        state_->cache = new_app_cache(500);
        state_->watcher = std::make_shared<WatcherState>();
        dispatcher_ = std::make_unique<Dispatcher>(state_, nullptr, pool_);
    }
    // The order matters: running tasks finish before the dispatcher and state they use are
    // dropped, and the folder goes last because the open database lives in it.
    void TearDown() override {
        pool_.wait_idle();
        dispatcher_.reset();
        state_.reset();
        folder_.reset();
    }

    // The promise is a local captured by reference, which works because get() blocks until the
    // sink has set it. A call that is never answered hangs the test here.
    CommandAnswer call(const std::string& name, const CallArgs& args) {
        std::promise<CommandAnswer> p;
        auto f = p.get_future();
        dispatcher_->dispatch(CommandCall{name, args, [&p](CommandAnswer a) { p.set_value(std::move(a)); }});
        return f.get();
    }
    CommandAnswer call(const std::string& name, const char* args_json = "{}") {
        return call(name, CallArgs(Json::parse(args_json)));
    }
    // The success text; a failure fails the test.
    std::string ok(const std::string& name, const char* args_json = "{}") {
        auto a = call(name, args_json);
        EXPECT_TRUE(a.ok) << name << " " << args_json << ": " << a.text;
        return a.text;
    }
    std::string err(const std::string& name, const char* args_json = "{}") {
        auto a = call(name, args_json);
        EXPECT_FALSE(a.ok) << name << " " << args_json << ": " << a.text;
        return a.text;
    }

    Database& db() { return *state_->db; }

    std::unique_ptr<testing::TempFolder> folder_;
    std::filesystem::path dir_;
    // Declared before the dispatcher that uses it, so it is destroyed after it.
    TaskPool pool_{4};
    AppStatePtr state_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace tessary::test
