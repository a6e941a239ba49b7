#include "platform/real_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"

namespace tessary::platform {

namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

std::string fd_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<std::string> real_path(const std::string& path) {
    if (has_nul_byte(path)) return os_error(ENOENT);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return os_error(errno);
    return std::string(resolved.get());
}

Result<ResolvedFile> resolve_file(std::string_view path) {
    if (has_nul_byte(path)) return os_error(ENOENT);
    ResolvedFile f;
    f.fd.reset(::open(std::string(path).c_str(), O_PATH | O_CLOEXEC));
    if (!f.fd) return os_error(errno);
    if (::fstat(f.fd.get(), &f.st) != 0) return os_error(errno);
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(fd_link(f.fd.get()).c_str(), buf, sizeof buf);
    if (n < 0) return os_error(errno);
    if (static_cast<size_t>(n) >= sizeof buf) return os_error(ENAMETOOLONG);
    f.real.assign(buf, static_cast<size_t>(n));
    // The link names where the file is now, renames included; a file deleted
    // meanwhile has " (deleted)" after its old name and no name left.
    if (f.st.st_nlink == 0 || f.real.empty() || f.real.front() != '/') return os_error(ENOENT);
    return f;
}

Result<UniqueFd> open_for_reading(const ResolvedFile& file) {
    if (S_ISDIR(file.st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(file.st.st_mode)) return make_error("not a regular file");
    // Through the descriptor, not the path: the same inode whatever the
    // path's links point to now.
    UniqueFd fd(::open(fd_link(file.fd.get()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return os_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!same_file(st, file.st) || !S_ISREG(st.st_mode)) return os_error(ENOENT);
    return fd;
}

Result<std::string> real_entry_path(std::string_view path) {
    if (has_nul_byte(path)) return os_error(ENOENT);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return os_error(ENOENT);
    const std::string_view name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return os_error(ENOENT);
    const std::string parent = slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
    TESSARY_TRY(folder, real_path(parent));
    if (folder.back() != '/') folder.push_back('/');
    folder.append(name);
    return folder;
}

std::optional<std::string> RealPathCache::get(const std::string& path) {
    const auto now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && now - it->second.at < max_age_) return it->second.real;
    }
    // Resolved outside the lock: a folder on a slow disk holds up no one else.
    auto resolved = real_path(path);
    std::optional<std::string> real;
    if (resolved) real = std::move(resolved).value();
    std::lock_guard lock(mutex_);
    // Folders that left the lists are not kept for ever.
    if (entries_.size() >= 1024) entries_.clear();
    entries_[path] = Entry{real, now};
    return real;
}

}  // namespace tessary::platform
