#pragma once
// An unbounded first-in-first-out queue between threads. A send never
// blocks; a receive returns the oldest message and reports the channel closed
// once it is empty and closed.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace tessary {

template <class T>
class Channel {
public:
    // False when the channel has been closed (the message is dropped).
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            queue_.push_back(std::move(value));
        }
        cv_.notify_one();
        return true;
    }

    // Blocks until a message arrives; none once the channel is closed and empty.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        return pop_locked();
    }

    enum class Wait { message, timeout, closed };

    // Waits at most `timeout` for a message.
    Wait receive_for(std::chrono::milliseconds timeout, std::optional<T>& out) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); }))
            return Wait::timeout;
        out = pop_locked();
        return out ? Wait::message : Wait::closed;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }

private:
    std::optional<T> pop_locked() {
        if (queue_.empty()) return std::nullopt;
        T v = std::move(queue_.front());
        queue_.pop_front();
        return v;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> queue_;
    bool closed_ = false;
};

}  // namespace tessary
