/*
 * Lends out pooled connections and holds reads off while exclusive work runs. take() pops an idle
 * connection, opens one, or sleeps until a Lease's destructor returns one through give_back().
 * ReadGate counts the reads inside, and close() waits for that count to reach zero.
 */
#include "db/read_connections.hpp"

namespace tessary {

ReadConnections::ReadConnections(Open open, size_t capacity) : open_(std::move(open)), capacity_(capacity) {}

ReadConnections::Lease::~Lease() {
    if (pool_ && conn_) pool_->give_back(std::move(conn_));
}

ReadConnections::Lease ReadConnections::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            // The connection used last: its page cache is the warmest.
            std::unique_ptr<ReadConnection> c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(c));
        }
        if (opened_ + opening_ < capacity_) {
            // Reserves the slot while the lock is released: at capacity 2 with one open and one
            // opening, a third caller finds 1 + 1 < 2 false and waits.
            ++opening_;
            lock.unlock();
            auto opened = open_();
            lock.lock();
            --opening_;
            if (opened) {
                ++opened_;
                return Lease(this, std::move(opened).value());
            }
            capacity_ = opened_;
            returned_.notify_all();  // a waiter may now have to do without
        }
        // With none open or opening, no give_back() can come to end a wait.
        if (opened_ + opening_ == 0) return Lease();
        returned_.wait(lock);
    }
}

size_t ReadConnections::open_count() {
    std::lock_guard lock(mutex_);
    return opened_;
}

void ReadConnections::give_back(std::unique_ptr<ReadConnection> c) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
    }
    returned_.notify_one();
}

void ReadGate::enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !closed_; });
    ++inside_;
}

void ReadGate::leave() {
    std::lock_guard lock(mutex_);
    if (--inside_ == 0) changed_.notify_all();
}

void ReadGate::close() {
    std::unique_lock lock(mutex_);
    // Set before waiting, so new reads stop in enter() and the count can only fall.
    closed_ = true;
    changed_.wait(lock, [&] { return inside_ == 0; });
}

void ReadGate::open() {
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }
    changed_.notify_all();
}

}  // namespace tessary
