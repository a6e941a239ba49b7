/*
 * Serves reads of a regular file through one 8 KiB buffer, using pread at offsets it tracks
 * itself. pos_ is the logical position, and seek and skip change nothing else; the buffer is
 * reused while pos_ still lies inside it, and otherwise the next read goes to the file at pos_. A
 * path that cannot be opened as a regular file leaves fd_ at -1 and size_ at 0, so reads yield no
 * bytes.
 */
#include "parser/file_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

BufferedFile::BufferedFile(const std::filesystem::path& path) {
    // O_NONBLOCK so that a FIFO named like a media file cannot block the open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

BufferedFile::~BufferedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Loads the buffer at pos_; the number of bytes available from pos_.
size_t BufferedFile::fill() {
    // With 8192 bytes loaded from offset 0 and pos_ at 8000, 192 bytes are left and no system call
    // is made.
    if (pos_ >= buf_pos_ && pos_ < buf_pos_ + buf_len_) return buf_pos_ + buf_len_ - pos_;
    if (fd_ < 0 || pos_ > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    ssize_t n;
    do {
        n = ::pread(fd_, buf_, sizeof buf_, static_cast<off_t>(pos_));
    } while (n < 0 && errno == EINTR);
    buf_pos_ = pos_;
    buf_len_ = n > 0 ? static_cast<size_t>(n) : 0;
    return buf_len_;
}

bool BufferedFile::read_exact(void* dst, size_t n) {
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
        size_t avail = 0;
        // Bytes already buffered are copied first: 20000 wanted at 8000 with 0 to 8191 loaded
        // takes 192 from the buffer, then asks pread for the other 19808.
        if (n >= sizeof buf_ && !(pos_ >= buf_pos_ && pos_ < buf_pos_ + buf_len_)) {
            // Large reads go straight to the destination.
            if (fd_ < 0 || pos_ > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
            ssize_t r;
            do {
                r = ::pread(fd_, out, n, static_cast<off_t>(pos_));
            } while (r < 0 && errno == EINTR);
            if (r <= 0) break;
            out += r;
            n -= static_cast<size_t>(r);
            pos_ += static_cast<uint64_t>(r);
            continue;
        }
        avail = fill();
        if (avail == 0) break;
        const size_t take = avail < n ? avail : n;
        std::memcpy(out, buf_ + (pos_ - buf_pos_), take);
        out += take;
        n -= take;
        pos_ += take;
    }
    if (n == 0) return true;
    // A seek may have gone past the end, and a failed read must not move back from there.
    pos_ = size_ > pos_ ? size_ : pos_;
    return false;
}

bool BufferedFile::read_bytes(std::string& out, uint64_t n) {
    out.clear();
    if (n > remaining()) {
        pos_ = size_ > pos_ ? size_ : pos_;
        return false;
    }
    out.resize(static_cast<size_t>(n));
    // size_ dates from the open, so a file that has shrunk since can still come up short here.
    if (read_exact(out.data(), out.size())) return true;
    out.clear();
    return false;
}

size_t BufferedFile::read_up_to(std::string& out, size_t n) {
    out.clear();
    const uint64_t left = remaining();
    const size_t want = left < n ? static_cast<size_t>(left) : n;
    out.resize(want);
    size_t got = 0;
    while (got < want) {
        const size_t avail = fill();
        if (avail == 0) break;
        const size_t take = avail < want - got ? avail : want - got;
        std::memcpy(out.data() + got, buf_ + (pos_ - buf_pos_), take);
        got += take;
        pos_ += take;
    }
    out.resize(got);
    return got;
}

bool BufferedFile::skip(uint64_t n) {
    // Compared by subtraction because pos_ + n could wrap. Going past size_ is allowed;
    // remaining() is then 0.
    if (n > std::numeric_limits<uint64_t>::max() - pos_) return false;
    pos_ += n;
    return true;
}

bool BufferedFile::seek(uint64_t pos) {
    pos_ = pos;
    return true;
}

}  // namespace tessary
