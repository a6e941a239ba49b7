/*
 * Keeps one anonymous private mapping that starts empty, is made on the first growth and is
 * unmapped by its owner. Positions are held as byte offsets from the base, so they stay valid when
 * growth moves the mapping, while pointers taken from it earlier do not.
 */
#include "db/row_arena.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace tessary {

namespace {

size_t page_size() {
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return page;
}

}  // namespace

RowArena::~RowArena() {
    if (base_) munmap(base_, capacity_);
}

RowArena::RowArena(RowArena&& o) noexcept
    : base_(std::exchange(o.base_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)),
      released_(std::exchange(o.released_, 0)) {}

RowArena& RowArena::operator=(RowArena&& o) noexcept {
    if (this != &o) {
        if (base_) munmap(base_, capacity_);
        base_ = std::exchange(o.base_, nullptr);
        size_ = std::exchange(o.size_, 0);
        capacity_ = std::exchange(o.capacity_, 0);
        released_ = std::exchange(o.released_, 0);
    }
    return *this;
}

void RowArena::grow(size_t need) {
    constexpr size_t kFirstBytes = size_t{1} << 20;
    const size_t page = page_size();
    // At least doubling keeps remappings few: with 1 MiB full, one more byte asks for 2 MiB.
    size_t cap = std::max({need, capacity_ * 2, kFirstBytes});
    cap = (cap + page - 1) / page * page;
    void* p = base_ ? mremap(base_, capacity_, cap, MREMAP_MAYMOVE)
                    : mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The members are still untouched here, so after a throw the old mapping and its rows remain
    // owned and readable.
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char*>(p);
    capacity_ = cap;
}

void RowArena::release_before(size_t offset) {
    const size_t page = page_size();
    // Rounds down, so a page still partly unread stays: with 4096-byte pages, offset 10000
    // releases up to 8192.
    const size_t end = std::min(offset, size_) / page * page;
    if (end <= released_) return;
    (void)madvise(base_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

}  // namespace tessary
