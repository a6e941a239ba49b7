#pragma once
// The media server's connections: its own listening socket on 127.0.0.1,
// its own accept loop, and the limits that keep any local process (the port
// is visible to every user) from taking the program's descriptors:
//   - a connection that carries no request for `idle_timeout` is closed;
//   - each client address keeps at most `per_client` connections, and all
//     clients together at most `total`: a new one beyond that closes the
//     oldest idle one first, and is refused when every one is busy;
//   - running out of descriptors never ends the listener: the oldest idle
//     connection is closed, and accepting resumes after `accept_pause`.
// Accepted connections are handed to the SoupServer, which reads and answers
// them. Everything runs on one thread, the server's, whose main context is
// given.
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "common/result.hpp"
#include "shell/g_owned.hpp"

namespace tessary::shell {

struct ConnectionLimits {
    // Longer than a paused video's player keeps a connection it means to use.
    std::chrono::milliseconds idle_timeout{30000};
    std::size_t per_client = 64;
    // 0: a quarter of the soft descriptor limit, between 16 and 512.
    std::size_t total = 0;
    std::chrono::milliseconds accept_pause{100};
    int backlog = 512;
};

class ServerConnections {
public:
    // Listens on 127.0.0.1 at a port the system picks; call on the thread
    // that runs `context`.
    static Result<std::unique_ptr<ServerConnections>> listen(SoupServer* server, GMainContext* context,
                                                             const ConnectionLimits& limits);
    ~ServerConnections();
    ServerConnections(const ServerConnections&) = delete;
    ServerConnections& operator=(const ServerConnections&) = delete;

    std::uint16_t port() const { return port_; }
    // Ends the connection the message travels on (its answer cannot be
    // completed: the client must not wait for the rest).
    void end_connection_of(SoupServerMessage* msg);

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    struct Gone;  // what the socket's weak reference carries

    ServerConnections(SoupServer* server, GMainContext* context, const ConnectionLimits& limits);
    static gboolean on_acceptable(GSocket*, GIOCondition, gpointer self);
    static gboolean on_resume(gpointer self);
    static gboolean on_sweep(gpointer self);
    static void on_socket_gone(gpointer gone, GObject* socket);
    static void on_request(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_request_read(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_request_done(SoupServer*, SoupServerMessage* msg, gpointer self);
    // This object's sources end when let go: they call back into it.
    static void drop_source(GSource* source);

    Result<void> anchor_keep_alive();
    void start_accepting();
    // Hands an accepted socket to the server, or closes it; the caller keeps
    // its reference.
    void admit(GSocket* socket);
    // Closes the idle connection (of `client`, when given) that has been
    // idle longest; false when there is none.
    bool close_oldest_idle(const std::uint32_t* client);
    void close(std::uint64_t key);
    Connection* find(SoupServerMessage* msg);

    SoupServer* server_;
    GMainContext* context_;
    ConnectionLimits limits_;
    GOwned<GSocket> anchor_;
    GOwned<GSocket> listener_;
    GOwned<GSource, drop_source> accept_source_;
    GOwned<GSource, drop_source> resume_source_;
    GOwned<GSource, drop_source> sweep_source_;
    gulong signals_[4] = {};
    std::uint16_t port_ = 0;
    // By the peer's address and port, which name one open connection.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
};

}  // namespace tessary::shell
