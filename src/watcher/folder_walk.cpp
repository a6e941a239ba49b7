/*
 * Answers what stands at a path and walks folder trees with plain POSIX calls. path_presence looks
 * at the entry itself, while path_exists and is_directory follow links. locate_catalog_path finds
 * the real name behind a text whose invalid bytes were replaced, by listing folders and comparing
 * converted names. walk_tree goes depth first through read_folder and hands paths to its
 * callbacks; walk_regular_files collects them into a vector.
 */
#include "watcher/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "common/text.hpp"
#include "platform/os_error.hpp"

namespace tessary {

std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    // A separator is added only when needed: "/" and "b" give "/b", "/a" and "b" give "/a/b". An
    // empty parent also gets one, giving "/b".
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
    return path_presence(path) == Presence::file;
}

Presence path_presence(const std::string& path) {
    struct stat st {};
    // A link, a folder or a device at the path counts as gone, because only a regular file can be
    // the file looked for.
    if (::lstat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? Presence::file : Presence::gone;
    // These two errors prove that nothing is there. Others, such as a refused access, say nothing
    // about the file, so callers can tell absence from ignorance.
    return errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown;
}

CatalogFile locate_catalog_path(const std::string& text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const Presence direct = path_presence(text);
    if (direct == Presence::file) return {direct, text};
    // Without a replacement character the text is already the exact path, so the direct answer
    // stands and no folder is listed.
    if (text.find(kReplacement) == std::string::npos) return {direct, {}};
    // Rebuild the path one component at a time, listing a folder only for a
    // component that holds a replacement character.
    std::string native;
    size_t i = 0;
    if (!text.empty() && text[0] == '/') {
        native = "/";
        i = 1;
    }
    // For "/a/b", i starts at 1 and takes "a", then at 3 takes "b", and ends at 5, past the length
    // of 4. native grows from "/" to "/a" to "/a/b".
    while (i <= text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string::npos) j = text.size();
        const std::string part = text.substr(i, j - i);
        std::string next;
        if (part.find(kReplacement) == std::string::npos) {
            next = part;
        } else {
            DIR* d = ::opendir(native.empty() ? "." : native.c_str());
            if (!d) return {errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown, {}};
            while (const dirent* e = ::readdir(d)) {
                // The conversion loses the original bytes, so it is applied to the listed names
                // instead of being undone. Several names may convert to the same text; the first
                // one listed is taken.
                if (to_valid_utf8(e->d_name) == part) {
                    next = e->d_name;
                    break;
                }
            }
            ::closedir(d);
            if (next.empty()) return {Presence::gone, {}};
        }
        if (!native.empty() && native.back() != '/') native.push_back('/');
        native += next;
        i = j + 1;
    }
    const Presence p = path_presence(native);
    return {p, p == Presence::file ? native : std::string()};
}

namespace {

struct Entry {
    std::string name;
    bool is_dir;
};

// Reads the regular files and folders of one folder, in listing order, and
// closes it again. False (errno set) when it cannot be opened.
bool read_folder(const std::string& path, bool follow, std::vector<Entry>& out) {
    // Below the root, a folder swapped for a link after it was listed fails to open here, so the
    // walk does not leave the tree through it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // On success the stream owns the descriptor and closedir releases both. On failure it is
        // closed here, with errno saved because close may overwrite it and the caller reports it.
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    // A read error ends the listing with what was read.
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        // Some file systems give no type in the listing, so the entry is examined without
        // following links. DT_LNK then stands for whatever is neither file nor folder, which the
        // test below leaves out.
        if (type == DT_UNKNOWN) {
            struct stat est {};
            if (::fstatat(::dirfd(dir), name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(est.st_mode) ? DT_REG : S_ISDIR(est.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG || type == DT_DIR) out.push_back(Entry{name, type == DT_DIR});
    }
    ::closedir(dir);
    return true;
}

}  // namespace

// The stack of levels replaces recursion, so a deep tree does not use up the call stack. Each
// folder is read whole and closed before its entries are visited, so open descriptors do not pile
// up with depth.
void walk_tree(const std::string& root, const std::function<void(std::string&&)>& on_file,
               const std::function<void(const std::string&)>& on_dir, const std::function<bool()>& stop) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        on_file(std::string(root));
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;

    struct Level {
        std::string text;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    size_t skipped = 0;
    std::string first_skipped;
    auto skip = [&](const std::string& path) {
        // Reads errno, so it must run directly after the failed read_folder. Only the first
        // failure is kept in full; the rest are counted for one summary line.
        if (skipped++ == 0) first_skipped = path + ": " + platform::os_error_text(errno);
    };
    std::vector<Level> stack;
    // The root is followed when it is a link; nothing below it is.
    stack.push_back(Level{root, {}, 0});
    if (!read_folder(root, true, stack.back().entries)) {
        skip(root);
        stack.clear();
    }
    while (!stack.empty()) {
        if (stop && stop()) return;
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the descent, so the walk resumes with the next entry once the
        // subfolder's level is popped.
        Entry& entry = level.entries[level.next++];
        std::string child = join_path(level.text, entry.name);
        if (!entry.is_dir) {
            on_file(std::move(child));
            continue;
        }
        Level sub{std::move(child), {}, 0};
        if (!read_folder(sub.text, false, sub.entries)) {
            skip(sub.text);
            continue;
        }
        // Called once the subfolder has been read and before its files are handed out; the root
        // itself is not announced.
        if (on_dir) on_dir(sub.text);
        stack.push_back(std::move(sub));  // `level` is not used past this point
    }
    if (skipped > 0)
        std::fprintf(stderr, "tessary: %zu folder(s) below %s could not be opened and were skipped (first: %s)\n",
                     skipped, to_valid_utf8(root).c_str(), to_valid_utf8(first_skipped).c_str());
}

std::vector<std::string> walk_regular_files(const std::string& root) {
    std::vector<std::string> out;
    walk_tree(root, [&](std::string&& p) { out.push_back(std::move(p)); });
    return out;
}

}  // namespace tessary
