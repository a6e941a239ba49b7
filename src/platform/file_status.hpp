#pragma once
// What the file system tells of one path: what stands there, a file's size
// and times.
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace tessary::platform {

// What stands at a path: missing (ENOENT or ENOTDIR), a regular file, a
// folder, anything else (a FIFO, a device, a link when not followed), or
// unknown when it cannot be examined (no access, an I/O error, a name too
// long). `follow`: a link stands for what it names.
enum class EntryKind { missing, file, folder, other, unknown };
EntryKind entry_kind(const std::string& path, bool follow);

// True when the path's attributes can be read (following links).
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
// A regular file, not a link to one.
bool is_regular_file(const std::string& path);

// What stands at a path now, the last component not followed: a regular
// file; gone (nothing there: ENOENT or ENOTDIR, or an entry that is not a
// regular file, such as a link, a folder or a FIFO); or unknown (it cannot be
// examined: no access, an I/O error, a name too long). Only a path that is
// gone may lose its catalog item.
enum class Presence { file, gone, unknown };
Presence path_presence(const std::string& path);

// A file's attributes, links followed. Times are whole seconds since 1970;
// a time the file system does not keep, or one before 1970, is absent (a
// file system that keeps no birth time reports zero, which counts as absent).
struct FileStat {
    bool regular = false;
    uint64_t size = 0;
    std::optional<int64_t> birth_seconds;
    std::optional<int64_t> modified_seconds;
};
// Fails with the system's error text.
Result<FileStat> stat_file(const std::string& path);

// When the file came to be, as the catalog dates it: the earlier of its
// birth and its last write. Linux gives a copied, downloaded, synced or
// restored file a new birth time that nothing can set back, while its last
// write keeps the time its content was made (a file cannot be changed
// before it exists). None without a birth time; a last write at 0 (the
// epoch itself, a "no time" stamp) is not taken.
std::optional<int64_t> creation_seconds(const FileStat& st);

// A regular file's identity, size and times, the last component not
// followed: a later look that finds them the same finds the same file
// unchanged.
struct FileSignature {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileSignature&) const = default;
};
// None when nothing can be read there or it is not a regular file.
std::optional<FileSignature> file_signature(const std::string& path);

// True when the regular file opens for reading now (the last component not
// followed). Never blocks, even on a FIFO that took a file's name.
bool opens_for_reading(const std::string& path);

struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};
// When the entry's content, name or attributes last changed; absent when the
// file system keeps no such time. Fails with the system's error text.
Result<std::optional<FileTime>> status_change_time(const std::string& path, bool follow);

}  // namespace tessary::platform
