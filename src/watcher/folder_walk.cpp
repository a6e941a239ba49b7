#include "watcher/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/text.hpp"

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

std::optional<std::string> native_path_of_text(const std::string& text) {
    if (path_exists(text)) return text;
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    if (text.find(kReplacement) == std::string::npos) return std::nullopt;
    // Rebuild the path one component at a time, listing a folder only for a
    // component that holds a replacement character.
    std::string native;
    size_t i = 0;
    if (!text.empty() && text[0] == '/') {
        native = "/";
        i = 1;
    }
    while (i <= text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string::npos) j = text.size();
        const std::string part = text.substr(i, j - i);
        std::string next;
        if (part.find(kReplacement) == std::string::npos) {
            next = part;
        } else {
            DIR* d = ::opendir(native.empty() ? "." : native.c_str());
            if (!d) return std::nullopt;
            while (const dirent* e = ::readdir(d)) {
                if (to_valid_utf8(e->d_name) == part) {
                    next = e->d_name;
                    break;
                }
            }
            ::closedir(d);
            if (next.empty()) return std::nullopt;
        }
        if (!native.empty() && native.back() != '/') native.push_back('/');
        native += next;
        i = j + 1;
    }
    if (!path_exists(native)) return std::nullopt;
    return native;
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
        DIR* dir;
        std::string text;
    };
    std::vector<Level> stack;
    // The root is followed when it is a link; nothing below it is.
    if (DIR* d = ::opendir(root.c_str())) stack.push_back(Level{d, root});
    while (!stack.empty()) {
        DIR* dir = stack.back().dir;
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {  // the end, or an unreadable rest of this level
            ::closedir(dir);
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat est {};
            if (::fstatat(::dirfd(dir), name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(est.st_mode) ? DT_REG : S_ISDIR(est.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG) {
            on_file(join_path(stack.back().text, name));
        } else if (type == DT_DIR) {
            std::string child = join_path(stack.back().text, name);
            const int fd = ::openat(::dirfd(dir), name,
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;  // unreadable folder: skipped
            DIR* sub = ::fdopendir(fd);
            if (!sub) {
                ::close(fd);
                continue;
            }
            if (on_dir) on_dir(child);
            stack.push_back(Level{sub, std::move(child)});
        }
    }
}

std::vector<std::string> walk_regular_files(const std::string& root) {
    std::vector<std::string> out;
    walk_tree(root, [&](std::string&& p) { out.push_back(std::move(p)); });
    return out;
}

}  // namespace tessary
