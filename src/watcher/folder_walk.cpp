#include "watcher/folder_walk.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tessary {

std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void walk_tree(const std::string& root, const std::function<void(std::string&&)>& on_file,
               const std::function<void(const std::string&)>& on_dir) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        on_file(std::string(root));
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;

    struct Level {
        fs::directory_iterator it;
        std::string text;
    };
    std::vector<Level> stack;
    auto enter = [&](std::string text) {
        std::error_code ec;
        fs::directory_iterator it(fs::path(text), fs::directory_options::none, ec);
        if (!ec) stack.push_back(Level{std::move(it), std::move(text)});
    };
    enter(root);
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry& entry = *top.it;
        std::error_code ec;
        const fs::file_status status = entry.symlink_status(ec);
        std::string child;
        if (!ec && (status.type() == fs::file_type::regular ||
                    status.type() == fs::file_type::directory))
            child = join_path(top.text, entry.path().filename().native());
        const bool dir = !ec && status.type() == fs::file_type::directory;
        if (!ec && status.type() == fs::file_type::regular) on_file(std::move(child));
        top.it.increment(ec);
        if (ec) top.it = fs::directory_iterator();  // unreadable rest of this level
        if (dir) {
            if (on_dir) on_dir(child);
            enter(std::move(child));  // may reallocate `stack`; `top` is not used after
        }
    }
}

std::vector<std::string> walk_regular_files(const std::string& root) {
    std::vector<std::string> out;
    walk_tree(root, [&](std::string&& p) { out.push_back(std::move(p)); });
    return out;
}

}  // namespace tessary
