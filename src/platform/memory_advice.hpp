#pragma once
// Memory advice to the kernel for large, freshly filled buffers.
#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace tessary::platform {

// A list of many thousand items, or its JSON text, is tens of megabytes of
// fresh memory; in huge pages it costs a few page faults instead of one per
// 4 KiB. Only advice: the kernel may ignore it.
inline void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr size_t kMinBytes = size_t{8} << 20;
    if (bytes < kMinBytes) return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto mask = static_cast<uintptr_t>(page) - 1;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + mask) & ~mask;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~mask;
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace tessary::platform
