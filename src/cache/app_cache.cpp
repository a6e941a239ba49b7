/*
 * Keeps byte buffers under text keys and drops the least recently used one when full. A list holds
 * the entries in order of use and a hash map points into it, so the two must change together under
 * the mutex. Size, put, get and clear go through locked, which turns an escaping exception into an
 * error and refuses every later call, clear included.
 */
#include "cache/app_cache.hpp"

#include <exception>

namespace tessary {

namespace {
constexpr const char* kBrokenCacheLockText =
    "cache lock is broken: an earlier operation failed while holding it";
}

AppCache::AppCache(size_t capacity) : capacity_(capacity == 0 ? 500 : capacity) {
    index_.reserve(capacity_);
}

// Same rule as the catalog lock: an exception escaping while the lock is
// held marks the cache broken.
template <class F>
auto AppCache::locked(F&& f) -> decltype(f()) {
    using R = decltype(f());
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return R(make_error(kBrokenCacheLockText));
    try {
        return f();
    } catch (...) {
        // An exception may have struck between the list change and the map change, so neither is
        // used again.
        broken_ = true;
        return R(make_error(kBrokenCacheLockText));
    }
}

Result<size_t> AppCache::size() {
    return locked([&]() -> Result<size_t> { return order_.size(); });
}

Result<void> AppCache::put(std::string key, std::vector<uint8_t> value) {
    return locked([&]() -> Result<void> {
        if (auto it = index_.find(key); it != index_.end()) {
            it->second->second = std::move(value);
            // splice moves the node without invalidating iterators, so the map entry stays
            // correct.
            order_.splice(order_.begin(), order_, it->second);
            return {};
        }
        if (order_.size() >= capacity_) {
            // The map entry goes first because its key is read from the list node that is then
            // removed.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(value));
        index_.emplace(std::move(key), order_.begin());
        return {};
    });
}

Result<std::optional<std::vector<uint8_t>>> AppCache::get(const std::string& key) {
    return locked([&]() -> Result<std::optional<std::vector<uint8_t>>> {
        auto it = index_.find(key);
        if (it == index_.end()) return std::optional<std::vector<uint8_t>>();
        order_.splice(order_.begin(), order_, it->second);
        // The caller gets a copy, which stays valid after the lock is released and the entry is
        // dropped.
        return std::optional<std::vector<uint8_t>>(it->second->second);
    });
}

Result<void> AppCache::clear() {
    return locked([&]() -> Result<void> {
        index_.clear();
        order_.clear();
        return {};
    });
}

AppCachePtr new_app_cache(size_t capacity) { return std::make_shared<AppCache>(capacity); }

Result<void> clear_cache(AppCache& cache) { return cache.clear(); }

}  // namespace tessary
