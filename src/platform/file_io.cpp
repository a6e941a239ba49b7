#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace tessary::platform {

namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

Error refuse_non_regular(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    return make_error("not a regular file");
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t current_umask() {
    UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return 022;
    char buffer[4096];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0) return 022;
    buffer[n] = '\0';
    const char* line = std::strstr(buffer, "Umask:");
    if (line == nullptr) return 022;
    return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
}

}  // namespace

std::string file_too_large_text(size_t max_bytes) {
    return "file is larger than " + std::to_string(max_bytes >> 20) + " MiB";
}

Result<std::string> read_regular_file(const std::filesystem::path& path, size_t max_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return refuse_non_regular(st);
    // O_NONBLOCK: should the entry be swapped for a FIFO after the test, the
    // open still returns at once and the check below refuses it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return os_error(errno);
    return read_open_file(fd.get(), max_bytes);
}

Result<std::string> read_open_file(int fd, size_t max_bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return refuse_non_regular(st);
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return make_error(file_too_large_text(max_bytes));

    std::string content;
    content.resize(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    for (;;) {
        // The file may grow while it is read: read one byte past the limit
        // to tell a file that fits from one that does not.
        if (filled == content.size()) {
            if (content.size() > max_bytes) return make_error(file_too_large_text(max_bytes));
            content.resize(std::min(max_bytes + 1, std::max<size_t>(content.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled > max_bytes) return make_error(file_too_large_text(max_bytes));
    content.resize(filled);
    return content;
}

Result<std::string> utf8_text(Result<std::string> content) {
    if (content && !is_valid_utf8(content.value())) return make_error("stream did not contain valid UTF-8");
    return content;
}

Result<std::string> read_utf8_text_file(std::string_view path, size_t max_bytes) {
    if (has_nul_byte(path)) return make_error(std::string(kNulInFileNameText));
    return utf8_text(read_regular_file(std::filesystem::path(std::string(path)), max_bytes));
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);

    auto fail = [&](int error_number) -> Result<void> {
        ::close(fd.release());
        ::unlink(temp.c_str());
        return os_error(error_number);
    };
    // Keep the mode of the file being replaced; a new file gets the mode an
    // ordinary creation would (rw-rw-rw- less the umask).
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (!write_all(fd.get(), bytes)) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return os_error(e);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return os_error(e);
    }
    // Make the rename itself durable; a failure here does not undo the write.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace tessary::platform
