/*
 * Looks at one path at a time and turns what the system calls report, errno included, into enums,
 * optionals or error texts. entry_kind is the base for the simple questions: path_exists and
 * is_directory ask it with links followed, path_presence without, and is_regular_file goes through
 * path_presence. No state is kept between calls, so an answer holds only for the moment it was
 * taken.
 */
#include "platform/file_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace tessary::platform {

EntryKind entry_kind(const std::string& path, bool follow) {
    struct stat st {};
    // ENOTDIR is absence too: when /a/b is a file, /a/b/c cannot exist. Another error, such as
    // EACCES, leaves open what is there.
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::missing : EntryKind::unknown;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
}

bool path_exists(const std::string& path) {
    const EntryKind k = entry_kind(path, true);
    return k != EntryKind::missing && k != EntryKind::unknown;
}

bool is_directory(const std::string& path) { return entry_kind(path, true) == EntryKind::folder; }

bool is_regular_file(const std::string& path) { return path_presence(path) == Presence::file; }

Presence path_presence(const std::string& path) {
    switch (entry_kind(path, false)) {
        case EntryKind::file: return Presence::file;
        case EntryKind::unknown: return Presence::unknown;
        // A link lands here even when it names a regular file, because entry_kind was told not to
        // follow it.
        default: return Presence::gone;
    }
}

std::optional<FileSignature> file_signature(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileSignature s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool opens_for_reading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOFOLLOW makes it fail on
    // a link. The descriptor lives only as long as this temporary.
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)).valid();
}

Result<FileStat> stat_file(const std::string& path) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0)
        return make_error(os_error_text(errno));
    FileStat out;
    out.regular = S_ISREG(sx.stx_mode);
    out.size = sx.stx_size;
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec >= 0 &&
        (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        out.birth_seconds = sx.stx_btime.tv_sec;
    if ((sx.stx_mask & STATX_MTIME) && sx.stx_mtime.tv_sec >= 0) out.modified_seconds = sx.stx_mtime.tv_sec;
    return out;
}

std::optional<int64_t> creation_seconds(const FileStat& st) {
    if (!st.birth_seconds) return std::nullopt;
    // Born at 2000 and last written at 1500 gives 1500; last written at 2500 gives 2000.
    if (st.modified_seconds && *st.modified_seconds > 0 && *st.modified_seconds < *st.birth_seconds)
        return st.modified_seconds;
    return st.birth_seconds;
}

Result<std::optional<FileTime>> status_change_time(const std::string& path, bool follow) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_CTIME, &sx) != 0)
        return make_error(os_error_text(errno));
    // The call worked but the time was not supplied: an empty value, not an error.
    if (!(sx.stx_mask & STATX_CTIME)) return std::optional<FileTime>();
    return std::optional<FileTime>(FileTime{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec});
}

}  // namespace tessary::platform
