#pragma once
// Shared set-up of the watcher benchmarks: a temporary tree removed at exit
// and the fixture bytes the generated files copy.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

class BenchTree {
public:
    BenchTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-bench-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
    }
    ~BenchTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

}  // namespace tessary::bench
