#pragma once
// Shared set-up of the watcher benchmarks: a temporary tree removed at exit
// and the fixture bytes the generated files copy.
#include <fcntl.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/watcher/watch_fixture.hpp"

namespace tessary::bench {

// An application that drops every event.
struct NoEvents : AppHandle {
    Result<void> emit(std::string_view, std::string) override { return {}; }
};

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string fixture(const std::string& rel) {
    // The shared folder lies beside the clone.
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../shared/fixtures/third-party/sd-parsers";
    return read_all((dir / rel).string());
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The read floor of a scan: the first 64 KiB of every file read on the
// data-parallel pool, in seconds.
inline double read_floor_seconds(const std::vector<std::string>& files) {
    const auto t0 = std::chrono::steady_clock::now();
    tbb::parallel_for(size_t{0}, files.size(), [&](size_t i) {
        char buf[64 * 1024];
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The tests' self-removing temporary tree.
using BenchTree = testing::TempFolder;

}  // namespace tessary::bench
