/*
 * Runs posted tasks on worker threads that sleep on ready_ until the queue fills. mutex_ guards
 * queue_ and busy_, and idle_ wakes wait_idle once the queue is empty and busy_ is zero.
 */
#include "commands/task_pool.hpp"

#include <algorithm>

namespace tessary {

size_t TaskPool::default_thread_count() {
    // hardware_concurrency may return 0, which the minimum of 4 covers.
    return std::max<size_t>(4, std::thread::hardware_concurrency());
}

TaskPool::TaskPool(size_t threads) {
    if (threads == 0) threads = default_thread_count();
    workers_.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this](std::stop_token st) { work(st); });
}

TaskPool::~TaskPool() {
    wait_idle();
    for (auto& w : workers_) w.request_stop();
    ready_.notify_all();
    workers_.clear();  // joins
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void TaskPool::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        // The wait gives false only when a stop is requested and the queue is empty.
        if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        // Raised under the same lock that pops the task, so wait_idle cannot see an empty queue
        // while a task is uncounted.
        ++busy_;
        lock.unlock();
        task();
        task = nullptr;  // release what the task captured before reporting idle
        lock.lock();
        --busy_;
        if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
}

}  // namespace tessary
