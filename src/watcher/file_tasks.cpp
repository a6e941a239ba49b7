/*
 * Each path still in work has an entry in entries_. While no worker holds it, its name stands in
 * ready_ or in parked_; a worker takes the name out, marks the entry busy and later puts the name
 * back or erases the entry. push feeds paths in and workers loop in next, which runs attempts on
 * the file outside the mutex, so a slow file does not hold up the others. close and hurry change
 * how that loop ends.
 */
#include "watcher/file_tasks.hpp"

namespace tessary {

bool FileTaskQueue::push(WatchTask task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        auto found = entries_.find(task.path);
        if (found == entries_.end()) {
            auto done = built_.find(task.path);
            if (done != built_.end()) {
                const Built b = done->second;
                built_.erase(done);  // at most one event is dropped per build
                // Same flags and same signature mean this event tells nothing new, so it is
                // accepted but not queued. With either different, the path falls through and is
                // queued as a fresh file.
                if (b.in_library == task.in_library && b.in_temp == task.in_temp &&
                    platform::file_signature(task.path) == b.signature)
                    return true;
            }
        }
        if (found != entries_.end()) {
            // The newer task's flags count; a file a worker is building is
            // waited on again afterwards so the later change is not lost.
            Entry& e = found->second;
            // The wait object is left alone here, because the worker holding a busy entry uses it
            // without the lock.
            if (e.busy) e.again = true;
            e.task = std::move(task);
            return true;
        }
        std::string path = task.path;
        StableFileWait wait(path, attempts_, build_);
        entries_.emplace(path, Entry{std::move(task), std::move(wait)});
        ready_.push_back(std::move(path));
    }
    cv_.notify_one();
    return true;
}

void FileTaskQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

void FileTaskQueue::hurry(Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        hurry_ = true;
        deadline_ = deadline;
        // parked_ is sorted by due time, so the paths join the ready queue in the order they would
        // have come due.
        for (auto& [due, path] : parked_) ready_.push_back(std::move(path));
        parked_.clear();
    }
    cv_.notify_all();
}

size_t FileTaskQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void FileTaskQueue::park_locked(const std::string& path, Clock::time_point due) {
    if (hurry_)
        ready_.push_back(path);
    else
        parked_.emplace(due, path);
}

std::optional<FileTaskQueue::Finished> FileTaskQueue::next() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = Clock::now();
        while (!parked_.empty() && parked_.begin()->first <= now) {
            ready_.push_back(std::move(parked_.begin()->second));
            parked_.erase(parked_.begin());
        }
        if (ready_.empty()) {
            // Closed is not enough to end: a file held by another worker may still come back to
            // ready_, so entries_ must be empty too.
            if (closed_ && entries_.empty()) return std::nullopt;
            if (parked_.empty())
                cv_.wait(lock);
            else {
                const Clock::time_point due = parked_.begin()->first;  // the node may go
                cv_.wait_until(lock, due);
            }
            continue;
        }
        std::string path = std::move(ready_.front());
        ready_.pop_front();
        // The reference outlives the unlock below: an unordered_map keeps its elements in place
        // when it grows, and an entry is erased only by the worker holding it.
        Entry& entry = entries_.at(path);
        entry.busy = true;
        const bool hurry = hurry_;
        const bool late = hurry_ && now >= deadline_;
        lock.unlock();

        StableFileWait::Step step;
        if (late)
            step.done = true;  // past the close budget: dropped unbuilt
        else if (hurry)
            step = StableFileWait::Step{true, entry.wait.finish()};
        else
            step = entry.wait.step();

        lock.lock();
        entry.busy = false;
        if (!step.done) {
            entry.again = false;  // the wait goes on and sees the later change
            park_locked(path, Clock::now() + delay_);
            continue;
        }
        // The task is read after locking again, so flags that push replaced during the attempt are
        // the ones reported.
        Finished out{entry.task, std::move(step.item)};
        if (out.item && entry.wait.built_from()) {
            if (built_.size() >= kMaxRemembered) built_.clear();
            built_.insert_or_assign(path, Built{*entry.wait.built_from(), entry.task.in_library,
                                                entry.task.in_temp});
        }
        // A change reported while the record was built counts only when the
        // file no longer looks as it did when built.
        if (entry.again && out.item && entry.wait.built_from() &&
            platform::file_signature(path) == *entry.wait.built_from())
            entry.again = false;
        if (entry.again && !late) {
            entry.again = false;
            entry.wait = StableFileWait(path, attempts_, build_);
            ready_.push_back(path);
        } else {
            entries_.erase(path);
            // Workers asleep in the wait above have no due time to wake them, so the last file
            // done wakes them to end.
            if (closed_ && entries_.empty()) cv_.notify_all();
        }
        if (late) continue;
        return out;
    }
}

}  // namespace tessary
