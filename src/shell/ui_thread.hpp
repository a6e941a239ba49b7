#pragma once
// The one place where work crosses to the UI thread: command answers from
// the worker pool, events from the watcher and the scans, clipboard work.
// Everything GTK and WebKit is touched only on that thread.
#include <functional>

namespace tessary::shell {

// Marks the calling thread as the UI thread (the one running the GLib
// default main context). Called once by start-up.
void set_ui_thread();
bool on_ui_thread();

// Runs `work` on the UI thread from the main loop, in posting order. Safe
// from any thread; on the UI thread it still runs later, never nested.
void post_to_ui(std::function<void()> work);

// Runs `work` on the UI thread and waits for it. On the UI thread it runs
// at once.
void run_on_ui_and_wait(const std::function<void()>& work);

}  // namespace tessary::shell
