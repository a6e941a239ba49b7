#pragma once
// Shared set-up of the watcher benchmarks: a temporary tree removed at exit
// and the fixture bytes the generated files copy.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/watcher/watch_fixture.hpp"

namespace tessary::bench {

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

// The tests' self-removing temporary tree.
using BenchTree = testing::TempTree;

}  // namespace tessary::bench
