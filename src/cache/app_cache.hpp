#pragma once
// An LRU map from text keys to byte buffers behind its own mutex. Created at
// start and only ever emptied.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tessary {

class AppCache {
public:
    explicit AppCache(size_t capacity);

    size_t capacity() const { return capacity_; }
    Result<size_t> size();
    // Inserts or replaces; the least recently used entry goes when full.
    Result<void> put(std::string key, std::vector<uint8_t> value);
    Result<std::optional<std::vector<uint8_t>>> get(const std::string& key);
    Result<void> clear();

private:
    using Entry = std::pair<std::string, std::vector<uint8_t>>;
    template <class F>
    auto locked(F&& f) -> decltype(f());

    size_t capacity_;
    std::mutex mutex_;
    bool broken_ = false;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

using AppCachePtr = std::shared_ptr<AppCache>;

// A capacity of 0 means 500.
AppCachePtr new_app_cache(size_t capacity);
// Empties the cache; fails only when its lock is broken.
Result<void> clear_cache(AppCache& cache);

}  // namespace tessary
