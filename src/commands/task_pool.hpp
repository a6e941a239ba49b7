#pragma once
// The command task runtime: a fixed pool of worker threads taking tasks
// from one queue. Tasks run to their end once started; nothing is
// cancelled. A task must not throw (the dispatcher catches for it).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary {

class TaskPool {
public:
    // max(4, hardware threads) when `threads` is 0.
    explicit TaskPool(size_t threads = 0);
    // Finishes the queued tasks, then joins the workers.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);
    // Blocks until no task is queued or running.
    void wait_idle();
    size_t thread_count() const { return workers_.size(); }

    static size_t default_thread_count();

private:
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    size_t busy_ = 0;
    std::vector<std::jthread> workers_;
};

}  // namespace tessary
