#pragma once
// Bounded buffered reading of one media file. Every read that allocates is
// checked against the bytes the file still holds, so a corrupt length field
// can never make us reserve more memory than the file could fill.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tessary {

inline constexpr uint64_t kMaxTextChunkBytes = 64ull << 20;  // one text chunk
inline constexpr uint64_t kMaxTextFileBytes = 64ull << 20;   // all text chunks of one file

class BufferedFile {
public:
    BufferedFile() = default;
    explicit BufferedFile(const std::filesystem::path& path);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Length from the file's attributes when it was opened.
    uint64_t size() const { return size_; }
    uint64_t position() const { return pos_; }
    // Bytes between the position and the end as the attributes gave it.
    uint64_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

    // Exactly n bytes or false. A failed read leaves the position at the end.
    bool read_exact(void* dst, size_t n);
    // Appends exactly n bytes to out (replacing its content); refuses, without
    // allocating, when n exceeds the bytes left.
    bool read_bytes(std::string& out, uint64_t n);
    // Up to n bytes from the position; the count read (0 at end or on error).
    size_t read_up_to(std::string& out, size_t n);
    // Moves the position forward; false when it would overflow.
    bool skip(uint64_t n);
    bool seek(uint64_t pos);

private:
    size_t fill();
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;       // logical position of the next byte handed out
    uint64_t buf_pos_ = 0;   // file offset of buf_[0]
    size_t buf_len_ = 0;
    char buf_[8192];
};

}  // namespace tessary
