/*
 * Lists folder trees without recursion and maps stored path texts back to the names on disk.
 * walk_tree keeps its own stack of levels, fills each one through read_folder, and passes files
 * and folders to callbacks; walk_regular_files only collects what it yields. SkippedFolder is
 * consulted twice on the way: by real path for the root, and by device and inode for each folder
 * opened. locate_catalog_path shares open_folder with the walk but lists a folder only when a name
 * cannot be looked up directly.
 */
#include "platform/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "common/text.hpp"
#include "platform/os_error.hpp"
#include "platform/path_rule.hpp"
#include "platform/real_path.hpp"
#include "platform/unique_fd.hpp"

namespace tessary::platform {

// The members are set only after every check has passed, so a failure leaves device and inode at
// zero and the object tests false.
SkippedFolder::SkippedFolder(const std::string& path) {
    struct stat st {};
    auto real = platform::real_path(path);
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    real_ = std::move(real).value();
}

bool SkippedFolder::holds(const std::string& root) const {
    if (!*this) return false;
    auto real = platform::real_path(root);
    return real && path_is_under_folder(*real, real_, PathRule::exact);
}

std::vector<std::string> SkippedFolder::texts_below(const std::vector<std::string>& roots) const {
    std::vector<std::string> out;
    if (!*this) return out;
    out.push_back(real_);
    for (const auto& root : roots) {
        auto real = platform::real_path(root);
        // Only a root that contains the skipped folder, or is it, gives another text for it.
        if (!real || !path_is_under_folder(real_, *real, PathRule::exact)) continue;
        std::string text = root;
        while (!text.empty() && text.back() == '/') text.pop_back();
        // With real_ "/data/app" and a root "/link" that resolves to "/data", rest is "/app" and
        // the text becomes "/link/app".
        std::string rest = real_.substr(real->size());
        // For the root "/" the cut leaves "data/app" without its slash, and text was stripped to
        // nothing; the slash added here gives "/data/app", which equals real_ and is not listed
        // twice.
        if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
        text += rest;
        if (text != real_) out.push_back(std::move(text));
    }
    return out;
}

std::string join_path(std::string_view parent, std::string_view name) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

namespace {

struct CloseFolder {
    void operator()(DIR* d) const { ::closedir(d); }
};
using OpenFolder = std::unique_ptr<DIR, CloseFolder>;

// The folder open for listing; null (errno set) when it cannot be opened.
// `follow`: the path may be a link to a folder.
OpenFolder open_folder(const std::string& path, bool follow) {
    // O_DIRECTORY makes the open fail on anything but a folder, so a name that has become a FIFO
    // or a file is never opened as one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    if (!fd) return nullptr;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) {
        // Closing the descriptor may change errno, which the callers read to learn why the folder
        // did not open.
        const int err = errno;
        fd.reset();
        errno = err;
        return nullptr;
    }
    fd.release();  // the DIR owns it now
    return OpenFolder(dir);
}

}  // namespace

CatalogFile locate_catalog_path(const std::string& text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const Presence direct = path_presence(text);
    // The direct look comes first, so a name that really contains U+FFFD is found as it stands,
    // without any listing.
    if (direct == Presence::file) return {direct, text};
    if (text.find(kReplacement) == std::string::npos) return {direct, {}};
    // Rebuild the path one component at a time, listing a folder only for a
    // component that holds a replacement character.
    std::string native;
    size_t i = 0;
    if (!text.empty() && text[0] == '/') {
        native = "/";
        i = 1;
    }
    // The bound is inclusive so that the last component ends the loop: for "/a/b", i goes 1, 3, 5
    // and stops past the size of 4.
    while (i <= text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string::npos) j = text.size();
        const std::string part = text.substr(i, j - i);
        std::string next;
        if (part.find(kReplacement) == std::string::npos) {
            next = part;
        } else {
            // A relative text starts with native empty, and its first component is then looked for
            // in the current folder.
            const OpenFolder d = open_folder(native.empty() ? "." : native, true);
            if (!d) return {errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown, {}};
            while (const dirent* e = ::readdir(d.get())) {
                // Two names on disk can turn into the same text; the first one listed is taken.
                if (to_valid_utf8(e->d_name) == part) {
                    next = e->d_name;
                    break;
                }
            }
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
// closes it again. Fails with the system's error text when it cannot be
// opened. The skipped folder reads as empty, with `skipped` set.
Result<std::vector<Entry>> read_folder(const std::string& path, bool follow, const SkippedFolder* skip,
                                       bool& skipped) {
    auto dir = open_folder(path, follow);
    if (!dir) return make_error(os_error_text(errno));
    std::vector<Entry> out;
    struct stat st {};
    // The open descriptor is examined rather than the path, so the folder that is checked is the
    // very one that would be listed.
    skipped = skip && *skip && ::fstat(::dirfd(dir.get()), &st) == 0 && skip->is(st.st_dev, st.st_ino);
    if (skipped) return out;
    // A read error ends the listing with what was read.
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // Only "." and ".." are left out, since following them would walk in circles; a hidden
        // name such as ".git" passes.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = entry->d_type;
        // Some file systems do not fill in d_type, so the entry is examined itself. DT_LNK here
        // stands for anything neither file nor folder, which the test below drops.
        if (type == DT_UNKNOWN) {
            struct stat est {};
            if (::fstatat(::dirfd(dir.get()), name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(est.st_mode) ? DT_REG : S_ISDIR(est.st_mode) ? DT_DIR : DT_LNK;
        }
        if (type == DT_REG || type == DT_DIR) out.push_back(Entry{name, type == DT_DIR});
    }
    return out;
}

}  // namespace

bool folder_readable(const std::string& path) { return open_folder(path, true) != nullptr; }

void walk_tree(const std::string& root, const std::function<void(std::string&&)>& on_file,
               const std::function<void(const std::string&)>& on_dir, const std::function<bool()>& stop,
               const SkippedFolder* skip) {
    if (skip && skip->holds(root)) return;
    const EntryKind kind = entry_kind(root, true);
    if (kind == EntryKind::file) {
        on_file(std::string(root));
        return;
    }
    if (kind != EntryKind::folder) return;

    struct Level {
        std::string text;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    size_t unreadable = 0;
    std::string first_unreadable;
    // Each failure is counted but only the first text is kept, enough for the single line written
    // at the end.
    auto skip_unreadable = [&](const std::string& path, const std::string& error) {
        if (unreadable++ == 0) first_unreadable = path + ": " + error;
    };
    std::vector<Level> stack;
    bool skipped = false;  // the folder just read is the skipped one
    // The root is followed when it is a link; nothing below it is.
    if (auto entries = read_folder(root, true, skip, skipped))
        stack.push_back(Level{root, std::move(entries.value()), 0});
    else
        skip_unreadable(root, entries.error());
    while (!stack.empty()) {
        if (stop && stop()) return;
        // A reference into the stack, as is `entry` below; pushing a level may move the storage
        // and leave both dangling.
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before the entry is handled, so that this level goes on with the
        // next entry once the child's level has been popped.
        Entry& entry = level.entries[level.next++];
        std::string child = join_path(level.text, entry.name);
        if (!entry.is_dir) {
            on_file(std::move(child));
            continue;
        }
        // Links are not followed here: a folder replaced by a link since its parent was listed
        // fails to open and counts as unreadable.
        auto entries = read_folder(child, false, skip, skipped);
        if (!entries) {
            skip_unreadable(child, entries.error());
            continue;
        }
        if (skipped) continue;
        if (on_dir) on_dir(child);
        // `level` is not used past this point.
        stack.push_back(Level{std::move(child), std::move(entries.value()), 0});
    }
    if (unreadable > 0)
        std::fprintf(stderr, "tessary: %zu folder(s) below %s could not be opened and were skipped (first: %s)\n",
                     unreadable, to_valid_utf8(root).c_str(), to_valid_utf8(first_unreadable).c_str());
}

std::vector<std::string> walk_regular_files(const std::string& root, const SkippedFolder* skip) {
    std::vector<std::string> out;
    walk_tree(root, [&](std::string&& p) { out.push_back(std::move(p)); }, {}, {}, skip);
    return out;
}

}  // namespace tessary::platform
