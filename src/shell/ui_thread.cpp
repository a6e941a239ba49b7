#include "shell/ui_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessary::shell {

namespace {

std::thread::id g_ui_thread;

// Returning G_SOURCE_REMOVE makes the source fire once; GLib then frees the closure through
// destroy_work.
gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void set_ui_thread() { g_ui_thread = std::this_thread::get_id(); }
bool on_ui_thread() { return std::this_thread::get_id() == g_ui_thread; }

void post_to_ui(std::function<void()> work) {
    // An idle source at default priority on the default context: the sources
    // of one thread run in the order they were added.
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), destroy_work);
    g_source_attach(source, nullptr);
}

void run_on_ui_and_wait(const std::function<void()>& work) {
    // Posting and then waiting here would deadlock, since this thread could not get back to its
    // loop.
    if (on_ui_thread()) {
        work();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post_to_ui([&] {
        work();
        std::lock_guard lock(m);
        done = true;
        // Notifying under the lock keeps the waiter from returning and destroying cv too early.
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

}  // namespace tessary::shell
