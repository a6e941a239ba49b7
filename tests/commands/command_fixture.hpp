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

namespace tessary::test {

inline std::filesystem::path make_temp_dir(const char* tag) {
    static std::atomic<int> n{0};
    auto p = std::filesystem::temp_directory_path() /
             ("tessary-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

// A temporary folder removed with everything in it when the object goes.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const char* tag = "tmp") : path(make_temp_dir(tag)) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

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
        dir_ = make_temp_dir("cmd");
        auto db = open_database(dir_);
        ASSERT_TRUE(db) << db.error();
        state_ = std::make_shared<AppState>();
        state_->db = db.value();
        state_->cache = new_app_cache(500);
        state_->watcher = std::make_shared<WatcherState>();
        dispatcher_ = std::make_unique<Dispatcher>(state_, nullptr, pool_);
    }
    void TearDown() override {
        pool_.wait_idle();
        dispatcher_.reset();
        state_.reset();
        std::filesystem::remove_all(dir_);
    }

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

    std::filesystem::path dir_;
    TaskPool pool_{4};
    AppStatePtr state_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace tessary::test
