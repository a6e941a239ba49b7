// The test host starts the watcher once at start and, at end of input, lets
// it store and report what it holds before the checkpoint and the exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/database.hpp"
#include "watch_fixture.hpp"

#ifdef TESSARY_TEST_HOST

namespace tessary {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

class HostProcess {
public:
    explicit HostProcess(const std::string& data_dir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(TESSARY_TEST_HOST, TESSARY_TEST_HOST, "--data-dir", data_dir.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~HostProcess() {
        close_input();
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        ASSERT_EQ(::write(in_, l.data(), l.size()), ssize_t(l.size()));
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // Reads output until a line contains `needle` (empty: until the end).
    bool read_until(const std::string& needle, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (!needle.empty() && output_.find(needle) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return needle.empty();
            output_.append(buf, size_t(n));
        }
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool waited_ = false;
    std::string output_;
};

TEST(HostWatch, EndOfInputFlushesPendingChanges) {
    TempTree data, tree;
    tree.write("first.txt", "x");
    HostProcess host(data.root());
    host.send(R"({"id":1,"cmd":"scan_folder","args":{"folderPath":")" + tree.root() + R"("}})");
    ASSERT_TRUE(host.read_until(R"({"id":1,"ok":1})", 10s)) << host.output();
    const std::string late = tree.write("late.txt", "y");
    std::this_thread::sleep_for(150ms);  // seen, but far from the 600 ms quiet time
    host.close_input();
    ASSERT_TRUE(host.read_until("", 10s));
    EXPECT_EQ(host.wait(), 0);
    const auto sync = host.output().find(R"({"event":"media-items-batch-sync")");
    ASSERT_NE(sync, std::string::npos) << host.output();
    EXPECT_NE(host.output().find(late, sync), std::string::npos);
    auto db = open_database(data.root());
    ASSERT_TRUE(db);
    EXPECT_EQ(db.value()->get_path_mtimes()->count(late), 1u);
}

}  // namespace
}  // namespace tessary

#endif
