#pragma once
// Rows of a large query result, staged compactly in one anonymous mapping
// that grows in place, then read back once in order. The pages already read
// go back to the system as the reading goes on, so staging a result and
// writing its answer never hold both whole.
#include <cstddef>
#include <cstring>

namespace tessary {

class RowArena {
public:
    RowArena() = default;
    ~RowArena();
    RowArena(RowArena&& o) noexcept;
    RowArena& operator=(RowArena&& o) noexcept;
    RowArena(const RowArena&) = delete;
    RowArena& operator=(const RowArena&) = delete;

    // Appends `n` bytes; throws std::bad_alloc when the mapping cannot grow.
    void append(const void* data, size_t n) {
        if (size_ + n > capacity_) grow(size_ + n);
        std::memcpy(base_ + size_, data, n);
        size_ += n;
    }
    // Pads to a multiple of 8 bytes, so a record placed next is aligned.
    void align() {
        static const char zeros[8] = {};
        if (size_t r = size_ % 8) append(zeros, 8 - r);
    }
    size_t size() const { return size_; }
    const char* data() const { return base_; }

    // Gives back the whole pages before `offset`: they will not be read again.
    void release_before(size_t offset);

private:
    void grow(size_t need);

    char* base_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t released_ = 0;
};

}  // namespace tessary
