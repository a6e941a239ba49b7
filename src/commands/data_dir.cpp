#include "commands/data_dir.hpp"

#include <system_error>

namespace tessary {

namespace fs = std::filesystem;

namespace {

// The parent as a path component: none for the root, for an empty path and
// for a bare root name ("/".parent_path() is "/" again, which is no parent).
std::optional<fs::path> parent_of(const fs::path& p) {
    if (!p.has_relative_path()) return std::nullopt;
    return p.parent_path();
}

}  // namespace

fs::path data_dir_for_executable(const std::optional<fs::path>& exe) {
    if (!exe) return fs::path("data");
    auto folder = parent_of(*exe);
    if (!folder) return fs::path("data");
    fs::path base = *folder;
    const fs::path last = folder->filename();
    if (last == "debug" || last == "release") {
        std::optional<fs::path> up = folder;
        for (int i = 0; i < 3 && up; ++i) up = parent_of(*up);
        if (up) base = *up;
    }
    return base / "data";
}

std::optional<fs::path> current_executable_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

fs::path data_dir() { return created_data_folder(data_dir_for_executable(current_executable_path())); }

fs::path data_dir_file_path(std::string_view file_name) { return data_dir() / fs::path(file_name); }

}  // namespace tessary
