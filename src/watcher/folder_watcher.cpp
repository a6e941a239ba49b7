#include "watcher/folder_watcher.hpp"

#include <cstdio>

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "model/records_json.hpp"
#include "platform/file_status.hpp"
#include "watcher/batch_collector.hpp"
#include "watcher/batch_writer.hpp"
#include "watcher/change_router.hpp"
#include "watcher/channel.hpp"
#include "watcher/file_tasks.hpp"
#include "watcher/folder_scan.hpp"
#include "watcher/path_compare.hpp"
#include "watcher/start_catch_up.hpp"

namespace tessary {

namespace {

constexpr const char* kNoWatcher = "Watcher not initialized";

Result<void> add_watch(WatcherState& state, FolderList& list, const std::string& folder) {
    std::lock_guard watcher_lock(state.fs_watcher_mutex);
    if (!state.fs_watcher) return make_error(kNoWatcher);
    platform::TreeWatcher& fs = state.fs_watcher->fs();
    if (auto r = fs.watch(folder); !r) return r;
    std::lock_guard list_lock(list.mutex);
    bool covered = false;
    for (const auto& entry : list.folders)
        if (path_is_under(folder, entry)) covered = true;
    if (covered)
        fs.unwatch(folder);  // the covering entry holds the watch
    else
        list.folders.push_back(folder);
    return {};
}

Result<void> remove_watch(WatcherState& state, FolderList& list, const std::string& folder) {
    std::lock_guard watcher_lock(state.fs_watcher_mutex);
    if (!state.fs_watcher) return make_error(kNoWatcher);
    std::vector<std::string> removed;
    {
        std::lock_guard list_lock(list.mutex);
        std::vector<std::string> kept;
        for (auto& entry : list.folders)
            (path_is_under(entry, folder) ? removed : kept).push_back(std::move(entry));
        list.folders = std::move(kept);
    }
    for (const auto& entry : removed) state.fs_watcher->fs().unwatch(entry);
    return {};
}

}  // namespace

Result<void> add_library_watch(WatcherState& state, const std::string& folder) {
    return add_watch(state, *state.library_folders, folder);
}
Result<void> remove_library_watch(WatcherState& state, const std::string& folder) {
    return remove_watch(state, *state.library_folders, folder);
}
Result<void> add_temp_watch(WatcherState& state, const std::string& folder) {
    return add_watch(state, *state.temp_folders, folder);
}
Result<void> remove_temp_watch(WatcherState& state, const std::string& folder) {
    return remove_watch(state, *state.temp_folders, folder);
}

std::string batch_sync_payload(const std::vector<MediaItem>& created,
                               const std::vector<std::string>& deleted) {
    std::string out;
    out.reserve(256 + created.size() * 512);
    out.append("{\"created\":");
    write_media_item_list_json(out, created);
    out.append(",\"deleted\":");
    write_string_list_json(out, deleted);
    out.push_back('}');
    return out;
}

// Everything the threads share; each thread holds it, so a thread left
// running past the close budget never sees it freed.
struct FolderWatcher::Core {
    explicit Core(const WatcherTiming& t)
        : timing(t), tasks(t.stable_attempts, t.stable_delay) {}

    WatcherTiming timing;
    Channel<FileChangeEvent> changes;
    FileTaskQueue tasks;
    Channel<SyncMessage> sync;

    // The watch registration of the catalog's folders at start: the changes
    // made since `cutoff` are passed on once a folder is watched.
    ChangeCutoff cutoff = change_cutoff_before_now(timing.start_time_margin);
    std::atomic<bool> closing{false};
    bool registered = false;  // under done_mutex

    std::mutex done_mutex;
    std::condition_variable done_cv;
    unsigned feeders_running = 0;  // router and workers
    bool writer_running = false;
    std::vector<std::thread> threads;

    void feeder_done() {
        bool last;
        {
            std::lock_guard lock(done_mutex);
            last = --feeders_running == 0;
        }
        if (last) sync.close();
        done_cv.notify_all();
    }
};

namespace {

void watcher_batch_sync(FolderWatcher::Core& core, AppHandlePtr app, DatabasePtr db, FolderListPtr library) {
    BatchCollector batch(core.timing);
    BatchWriter writer(core.timing, db.get(), app.get(), library.get());
    for (;;) {
        std::optional<SyncMessage> message;
        const auto wait = core.sync.receive_for(core.timing.batch_poll, message);
        const auto now = BatchCollector::Clock::now();
        if (wait == Channel<SyncMessage>::Wait::closed) {
            // Nothing pending is lost at close (unless the catalog refuses it).
            if (batch.pending() > 0) writer.flush(batch, now);
            return;
        }
        if (message) batch.add(std::move(*message), now);
        if (batch.due(now)) writer.flush(batch, now);
    }
}

void watcher_file_worker(FolderWatcher::Core& core, FolderListPtr library, FolderListPtr temp) {
    while (auto finished = core.tasks.next()) {
        if (!finished->item) continue;
        const auto [now_library, now_temp] =
            check_watched_lists(finished->task.path, *library, *temp);
        if (!now_library && !now_temp) continue;
        core.sync.send(SyncItem{std::move(*finished->item),
                                finished->task.in_library && now_library,
                                finished->task.in_temp && now_temp});
    }
}

void watcher_event_router(FolderWatcher::Core& core, FolderListPtr library, FolderListPtr temp) {
    while (auto event = core.changes.receive()) {
        route_change_event(
            *event, *library, *temp, [&](WatchTask t) { core.tasks.push(std::move(t)); },
            [&](SyncMessage m) { core.sync.send(std::move(m)); });
    }
    core.tasks.close();
}

}  // namespace

FolderWatcher::FolderWatcher(std::unique_ptr<platform::TreeWatcher> fs, std::shared_ptr<Core> core)
    : fs_(std::move(fs)), core_(std::move(core)) {}

FolderWatcher::~FolderWatcher() { close(); }

bool FolderWatcher::start_threads(const FolderListPtr& library, const FolderListPtr& temp,
                                  AppHandlePtr app, DatabasePtr database) {
    Core& c = *core_;
    auto core = core_;
    // A thread the system refuses is counted out again, so the close does
    // not wait for it.
    auto spawn = [&](auto body, bool feeder) {
        {
            std::lock_guard lock(c.done_mutex);
            if (feeder)
                ++c.feeders_running;
            else
                c.writer_running = true;
        }
        try {
            c.threads.emplace_back(std::move(body));
            return true;
        } catch (const std::system_error&) {
            if (feeder)
                core->feeder_done();
            else {
                std::lock_guard lock(c.done_mutex);
                c.writer_running = false;
            }
            return false;
        }
    };
    bool ok = spawn(
        [core, app, database, library] {
            watcher_batch_sync(*core, app, database, library);
            {
                std::lock_guard lock(core->done_mutex);
                core->writer_running = false;
            }
            core->done_cv.notify_all();
        },
        false);
    for (unsigned i = 0; ok && i < c.timing.worker_count; ++i)
        ok = spawn(
            [core, library, temp] {
                watcher_file_worker(*core, library, temp);
                core->feeder_done();
            },
            true);
    ok = ok && spawn(
                   [core, library, temp] {
                       watcher_event_router(*core, library, temp);
                       core->feeder_done();
                   },
                   true);
    return ok;
}

void FolderWatcher::start_registration(WatcherState& state, DatabasePtr database,
                                       std::vector<std::string> folders) {
    auto core = core_;
    auto body = [this, &state, core, database, folders = std::move(folders)] {
        for (const auto& folder : folders) {
            if (core->closing) break;
            if (!platform::path_exists(folder)) continue;  // stays in the catalog, neither watched nor listed
            {
                // As an add operation: under the watcher lock, so a command
                // adding or removing a watch meanwhile sees a whole folder.
                std::lock_guard watcher_lock(state.fs_watcher_mutex);
                if (core->closing || state.fs_watcher.get() != this) break;
                {
                    // Listed first, so the router takes what its new watches
                    // report at once.
                    std::lock_guard list_lock(state.library_folders->mutex);
                    state.library_folders->folders.push_back(folder);
                }
                (void)fs_->watch(folder);
            }
            catch_up_root(
                folder, core->cutoff, database.get(), [&](FileChangeEvent e) { core->changes.send(std::move(e)); },
                [&] { return core->closing.load(); });
        }
        {
            std::lock_guard lock(core->done_mutex);
            core->registered = true;
        }
        core->done_cv.notify_all();
    };
    try {
        registration_ = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // Without the thread the folders go unwatched, as after a failed watch.
        std::lock_guard lock(core->done_mutex);
        core->registered = true;
    }
}

bool FolderWatcher::wait_for_registration(std::chrono::milliseconds timeout) {
    std::unique_lock lock(core_->done_mutex);
    return core_->done_cv.wait_for(lock, timeout, [&] { return core_->registered; });
}

void FolderWatcher::close() {
    if (closed_) return;
    closed_ = true;
    Core& c = *core_;
    c.closing = true;
    if (registration_.joinable()) registration_.join();
    const auto deadline = std::chrono::steady_clock::now() + c.timing.close_budget;
    fs_->stop();        // no event is taken after this
    c.changes.close();  // the router routes what is queued, then ends
    c.tasks.hurry(deadline);
    bool finished;
    {
        std::unique_lock lock(c.done_mutex);
        finished = c.done_cv.wait_until(
            lock, deadline, [&] { return c.feeders_running == 0 && !c.writer_running; });
    }
    if (!finished) {
        // Past the budget: stop feeding the writer and let it go on alone.
        c.sync.close();
        c.tasks.close();
        std::unique_lock lock(c.done_mutex);
        finished = c.done_cv.wait_for(lock, std::chrono::milliseconds(100),
                                      [&] { return c.feeders_running == 0 && !c.writer_running; });
    }
    for (auto& t : c.threads) {
        if (finished)
            t.join();
        else
            t.detach();
    }
    c.threads.clear();
}

void start_folder_watcher(WatcherState& state, AppHandlePtr app, DatabasePtr database,
                          const WatcherTiming& timing) {
    auto core = std::make_shared<FolderWatcher::Core>(timing);  // changes from now on are caught
    auto created = platform::TreeWatcher::create([core](Result<FileChangeEvent> event) {
        // An error here means changes went unseen (the kernel's queue
        // overflowed): said, so that a drifting catalog has a trace.
        if (event)
            core->changes.send(std::move(event.value()));
        else
            std::fprintf(stderr, "tessary: folder watcher: %s\n", event.error().c_str());
    });
    if (!created) return;
    if (database) created.value()->skip_folder(own_data_folder(*database));
    // The folders of the catalog now (one small read): a folder added later
    // is watched by the command that adds it.
    std::vector<std::string> folders;
    if (database)
        if (auto listed = database->list_watched_folders()) folders = std::move(listed).value();
    auto watcher = std::make_shared<FolderWatcher>(std::move(created.value()), core);
    // Without all of its threads there is no live sync: the watcher is closed
    // again and the program runs without one.
    if (!watcher->start_threads(state.library_folders, state.temp_folders, app, database)) {
        watcher->close();
        return;
    }
    std::shared_ptr<FolderWatcher> previous;  // closed outside the lock
    {
        std::lock_guard lock(state.fs_watcher_mutex);
        previous = std::exchange(state.fs_watcher, watcher);
    }
    watcher->start_registration(state, std::move(database), std::move(folders));
}

bool wait_for_start_registration(WatcherState& state, std::chrono::milliseconds timeout) {
    std::shared_ptr<FolderWatcher> watcher;
    {
        std::lock_guard lock(state.fs_watcher_mutex);
        watcher = state.fs_watcher;
    }
    return watcher && watcher->wait_for_registration(timeout);
}

void close_folder_watcher(WatcherState& state) {
    std::shared_ptr<FolderWatcher> watcher;
    {
        std::lock_guard lock(state.fs_watcher_mutex);
        watcher = std::move(state.fs_watcher);
    }
    if (watcher) watcher->close();
}

}  // namespace tessary
