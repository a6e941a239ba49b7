#pragma once
// The test host as a child process, driven line by line: requests written to
// its input, its output read until a line shows up.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tessary::testing {

// A user id without an account, for running the host unprivileged when the
// tests run as root (permission bits mean nothing to root).
inline constexpr uid_t kThrowawayUid = 61853;

class HostProcess {
public:
    // With `as_uid`, the child drops to that user (and group) before it runs
    // the host; the caller must be root then.
    explicit HostProcess(const std::string& data_dir, std::optional<uid_t> as_uid = std::nullopt) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Opened before the drop: the build folder may lie under a folder
            // the other user cannot search (a clone in a mktemp -d folder).
            const int exe = ::open(TESSARY_TEST_HOST, O_RDONLY | O_CLOEXEC);
            if (as_uid && (::setgroups(0, nullptr) != 0 || ::setgid(*as_uid) != 0 || ::setuid(*as_uid) != 0))
                ::_exit(126);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            char* const argv[] = {const_cast<char*>(TESSARY_TEST_HOST), const_cast<char*>("--data-dir"),
                                  const_cast<char*>(data_dir.c_str()), nullptr};
            if (exe >= 0) ::fexecve(exe, argv, environ);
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
    // Writes a line that nobody may be reading any more: false when the
    // write fails (SIGPIPE is ignored for it).
    bool try_send(const std::string& line) {
        ::signal(SIGPIPE, SIG_IGN);
        const std::string l = line + "\n";
        return ::write(in_, l.data(), l.size()) == ssize_t(l.size());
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

}  // namespace tessary::testing
