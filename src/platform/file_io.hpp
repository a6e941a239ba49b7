#pragma once
// Bounded reading of regular files and atomic replacement of small files.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessary::platform {

inline constexpr size_t kMaxTextFileBytes = size_t{64} << 20;

// The error of a read that would pass `max_bytes`.
std::string file_too_large_text(size_t max_bytes);

// Reads the whole of a regular file, at most `max_bytes`. What is not a
// regular file is refused before it is opened (a FIFO would block the reader
// for ever); a folder answers "Is a directory (os error 21)". Errors are the
// "{message} (os error {n})" texts, or file_too_large_text.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      size_t max_bytes = kMaxTextFileBytes);

// The same for a file open for reading.
Result<std::string> read_open_file(int fd, size_t max_bytes = kMaxTextFileBytes);

// A file's content as text: what is not valid UTF-8 fails with "stream did
// not contain valid UTF-8"; a failed read stays as it is.
Result<std::string> utf8_text(Result<std::string> content);

// read_regular_file of a path text, whose content must be valid UTF-8
// ("stream did not contain valid UTF-8"). A NUL byte in the path is refused.
Result<std::string> read_utf8_text_file(std::string_view path, size_t max_bytes = kMaxTextFileBytes);

// Replaces `path` with `bytes` through a temporary file in the same folder
// (written, flushed to disk, renamed over the target), so a reader sees
// either the old file or the new one whole.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The error for a NUL byte in a path or argument where a program is started,
// and where a file is opened by name.
inline constexpr std::string_view kNulInDataText = "nul byte found in provided data";
inline constexpr std::string_view kNulInFileNameText = "file name contained an unexpected NUL byte";

// True when the text holds a NUL byte, which no path may contain.
inline bool has_nul_byte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace tessary::platform
