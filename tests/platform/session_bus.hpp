/*
 * Runs a throwaway D-Bus daemon and a fake file manager, so code that talks to the session bus can
 * be tested without the real desktop. The bus has to be up before its address is handed to
 * `SessionAddress`, which changes the environment of the whole process, or to `FakeFileManager`,
 * which connects directly. The fake serves its calls on a thread of its own, because the test
 * thread is inside the call under test at that time. Constructors do not throw on a failed start:
 * callers must ask `running()` or `ready()`. Tear down in reverse order, with the daemon last.
 */
#pragma once
// A private session bus for the tests (a dbus-daemon of our own with no
// services to activate), and a stand-in file manager that owns
// org.freedesktop.FileManager1 on it and records what it is asked to show.
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <thread>
#include <vector>

#include <gio/gio.h>

extern char** environ;

namespace tessary::testing {

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder) {
        socket_ = folder / "bus";
        const auto config = folder / "bus.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it. The `own` rule lets the fake manager take its
        // well-known name.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << socket_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string program = "/usr/bin/dbus-daemon";
        // `pid_` is still 0 here, so `running()` is false and the destructor has nothing to stop.
        if (!std::filesystem::exists(program)) return;
        // Has to be a named, writable string: `argv` points into it until the spawn is done.
        // `--nofork` keeps the daemon in the process whose id is in `pid_`; otherwise the
        // destructor would signal and wait for the wrong one.
        std::string config_arg = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), config_arg.data(), const_cast<char*>("--nofork"),
                        const_cast<char*>("--nopidfile"), nullptr};
        // The daemon's own warnings (fd limits and the like) are not the test's.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // The id is unspecified after a failed spawn, and the destructor would send a signal
            // to whatever it holds.
            pid_ = 0;
            return;
        }
        // The socket file appears at bind(), before the daemon listens: wait
        // until a connection is accepted, not only until the file exists.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Gives up after five seconds without an error of its own.
        while (!accepts_connections() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waiting after the signal reaps the daemon, so it is gone before the test folder is removed
    // and leaves no zombie.
    ~PrivateSessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Ask this before using `address()`, which returns a path whether or not a daemon was started.
    bool running() const { return pid_ > 0 && std::filesystem::exists(socket_); }
    std::string address() const { return "unix:path=" + socket_.string(); }

private:
    // Probes with a real connection and closes it at once. Connecting fails both before the socket
    // file exists and between bind() and listen(), so the caller just tries again.
    bool accepts_connections() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socket_.string();
        // `sun_path` is 108 bytes on Linux and needs room for the final NUL: a path of 107 bytes
        // fits, one of 108 does not. For a longer one only the file's existence can be checked.
        if (path.size() >= sizeof(addr.sun_path)) {
            ::close(fd);
            return std::filesystem::exists(socket_);
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return ok;
    }

    std::filesystem::path socket_;
    pid_t pid_ = 0;
};

// Points the session bus address at `address` for its lifetime.
class SessionAddress {
public:
    explicit SessionAddress(const std::string& address) {
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionAddress() { ::setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1); }

private:
    std::string old_;
};

// The GLib objects belong to the thread in `run()`; the test thread sees only the atomics and,
// under the mutex, the recorded URIs.
class FakeFileManager {
public:
    // `answer`: reply to ShowItems; otherwise the calls are left unanswered.
    FakeFileManager(const std::string& address, bool answer) : answer_(answer) {
        // Started in the body, not in the initialiser list, so that all members, including those
        // declared after `thread_`, exist before `run()` uses them.
        thread_ = std::thread([this, address] { run(address); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Returns once the name is owned or has failed, or after five seconds; `ready()` tells
        // these apart.
        while (!owned_ && !failed_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakeFileManager() {
        while (!loop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_main_loop_quit(loop_);
        // The thread still uses the members while it cleans up after the loop, so they must not be
        // destroyed before it ends.
        thread_.join();
    }
    bool ready() const { return owned_; }
    // Returns a copy made under the lock, since `on_call` may append from the other thread.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // Must come before the calls below: GIO delivers method calls and name callbacks to the
        // context that is the thread's default at registration. They then run on this thread,
        // inside the main loop.
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        // A connection of its own, not GLib's shared one, so it can be closed at the end without
        // affecting the code under test.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        guint registration = 0, name = 0;
        if (bus != nullptr) {
            // GIO checks incoming arguments against this signature, so `on_call` can take the
            // first one as a string array.
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
                "</method></interface></node>",
                nullptr);
            static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
            // The object is registered before the name is requested, so whoever finds the name on
            // the bus also finds the object.
            registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                                             node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            name = g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                &FakeFileManager::on_acquired, &FakeFileManager::on_lost, this,
                                                nullptr);
        } else {
            failed_ = true;
        }
        // Set only after the setup above; the destructor waits for it, as it needs a loop to quit.
        loop_ = loop;
        g_main_loop_run(loop);
        if (bus != nullptr) {
            g_bus_unown_name(name);
            g_dbus_connection_unregister_object(bus, registration);
            // The loop has ended, so `on_call` can add no more entries while these references are
            // dropped.
            for (auto* inv : pending_) g_object_unref(inv);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeFileManager*>(self)->owned_ = true;
    }
    // Also called when the name could not be taken at all, which ends the constructor's wait
    // early.
    static void on_lost(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeFileManager*>(self)->failed_ = true;
    }
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeFileManager*>(data);
        GVariant* uris = g_variant_get_child_value(parameters, 0);
        {
            // The URIs are recorded before any reply is sent, so a caller that has its answer will
            // find them in `shown()`.
            std::lock_guard lock(self->mutex_);
            gsize n = 0;
            const gchar** items = g_variant_get_strv(uris, &n);
            for (gsize i = 0; i < n; ++i) self->shown_.emplace_back(items[i]);
            // Only the array is ours to free; its strings belong to `uris`, which is why they are
            // copied before it is released.
            g_free(items);
        }
        g_variant_unref(uris);
        // The method has no return values, so the reply is empty. Without an answer the invocation
        // is kept referenced and the caller is left to its own timeout.
        if (self->answer_) g_dbus_method_invocation_return_value(invocation, nullptr);
        else self->pending_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
    }

    bool answer_;
    std::thread thread_;
    std::atomic<GMainLoop*> loop_{nullptr};
    std::atomic<bool> owned_{false}, failed_{false};
    // Guards `shown_` only. `pending_` needs no lock because just the loop's thread touches it.
    std::mutex mutex_;
    std::vector<std::string> shown_;
    std::vector<GDBusMethodInvocation*> pending_;
};

}  // namespace tessary::testing
