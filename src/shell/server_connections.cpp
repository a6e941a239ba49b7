#include "shell/server_connections.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tessary::shell {

struct ServerConnections::Gone {
    ServerConnections* owner;
    std::uint64_t key;
};

struct ServerConnections::Connection {
    GSocket* socket = nullptr;  // not owned: the entry goes when the socket does
    std::uint32_t client = 0;   // the peer's address, without its port
    Clock::time_point last_active;
    bool busy = false;  // a request has been read and its answer is not done
    std::unique_ptr<Gone> gone;
};

namespace {

// A thousand connections arriving at once are taken this many at a time, so
// the answers of the open ones go on between.
constexpr int kAcceptsPerWake = 64;
constexpr int kClosedWhenOutOfDescriptors = 16;
constexpr std::chrono::milliseconds kPauseWhileFreeing{10};

// A connection whose client has gone before it was accepted (a flood that
// ended, a client that gave up waiting) needs no descriptor at all.
bool closed_by_peer(GSocket* socket) {
    char c;
    return ::recv(g_socket_get_fd(socket), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// A peer of the IPv4 listener: its address and port as one key, and its
// address alone. Looked up on every request, so made without allocating.
struct Peer {
    std::uint64_t key = 0;
    std::uint32_t client = 0;
    bool known = false;
};

Peer peer_of(GSocketAddress* address) {
    if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
    GInetSocketAddress* inet = G_INET_SOCKET_ADDRESS(address);
    GInetAddress* ip = g_inet_socket_address_get_address(inet);
    if (g_inet_address_get_family(ip) != G_SOCKET_FAMILY_IPV4) return {};
    const guint8* b = g_inet_address_to_bytes(ip);
    const std::uint32_t client = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                 (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return {(std::uint64_t{client} << 16) | g_inet_socket_address_get_port(inet), client, true};
}

std::size_t default_total() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 16, 512);
}

std::chrono::milliseconds sweep_interval(std::chrono::milliseconds idle) {
    return std::clamp(idle / 6, std::chrono::milliseconds(50), std::chrono::milliseconds(5000));
}

// 127.0.0.1 at a port the system picks.
GSocketAddress* new_loopback_address() {
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    return g_inet_socket_address_new(loopback, 0);
}

}  // namespace

ServerConnections::ServerConnections(SoupServer* server, GMainContext* context, const ConnectionLimits& limits)
    : server_(server), context_(context), limits_(limits) {
    if (limits_.total == 0) limits_.total = default_total();
}

Result<std::unique_ptr<ServerConnections>> ServerConnections::listen(SoupServer* server, GMainContext* context,
                                                                     const ConnectionLimits& limits) {
    std::unique_ptr<ServerConnections> c(new ServerConnections(server, context, limits));
    g_autoptr(GError) error = nullptr;
    auto fail = [&](const char* what) -> Error {
        return make_error(std::string("media server cannot ") + what + " on 127.0.0.1: " +
                          (error ? error->message : "no port"));
    };
    c->listener_.reset(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error));
    GSocket* listener = c->listener_.get();
    if (!listener) return fail("open a socket");
    g_socket_set_blocking(listener, FALSE);
    g_autoptr(GSocketAddress) address = new_loopback_address();
    if (!g_socket_bind(listener, address, FALSE, &error)) return fail("bind");
    g_socket_set_listen_backlog(listener, limits.backlog);
    if (!g_socket_listen(listener, &error)) return fail("listen");
    g_autoptr(GSocketAddress) local = g_socket_get_local_address(listener, &error);
    if (!local) return fail("listen");
    c->port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    if (auto anchored = c->anchor_keep_alive(); !anchored) return std::move(anchored).take_error();

    c->signals_[0] = g_signal_connect(server, "request-started", G_CALLBACK(on_request), c.get());
    c->signals_[1] = g_signal_connect(server, "request-read", G_CALLBACK(on_request_read), c.get());
    c->signals_[2] = g_signal_connect(server, "request-finished", G_CALLBACK(on_request_done), c.get());
    c->signals_[3] = g_signal_connect(server, "request-aborted", G_CALLBACK(on_request_done), c.get());
    c->sweep_source_.reset(g_timeout_source_new(static_cast<guint>(sweep_interval(limits.idle_timeout).count())));
    g_source_set_callback(c->sweep_source_.get(), &ServerConnections::on_sweep, c.get(), nullptr);
    g_source_attach(c->sweep_source_.get(), context);
    c->start_accepting();
    return c;
}

ServerConnections::~ServerConnections() {
    // First: they call back into this object.
    accept_source_.reset();
    resume_source_.reset();
    sweep_source_.reset();
    for (gulong id : signals_)
        if (id) g_signal_handler_disconnect(server_, id);
    for (auto& [key, c] : connections_) g_object_weak_unref(G_OBJECT(c->socket), &on_socket_gone, c->gone.get());
    connections_.clear();
    // The anchor is closed by libsoup's listener.
    if (listener_) g_socket_close(listener_.get(), nullptr);
}

void ServerConnections::drop_source(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}

Result<void> ServerConnections::anchor_keep_alive() {
    // libsoup keeps a connection open between requests only while the server
    // has a listener of its own. It is given one that never takes a
    // connection: a socket shut down as soon as libsoup holds it (connecting
    // to it is refused, and libsoup's watch on it ends at once).
    g_autoptr(GError) error = nullptr;
    anchor_.reset(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error));
    GSocket* anchor = anchor_.get();
    g_autoptr(GSocketAddress) address = new_loopback_address();
    const bool ok = anchor && g_socket_bind(anchor, address, FALSE, &error) && g_socket_listen(anchor, &error) &&
                    soup_server_listen_socket(server_, anchor, static_cast<SoupServerListenOptions>(0), &error);
    if (!ok)
        return make_error(std::string("media server cannot keep connections open: ") +
                          (error ? error->message : "no socket"));
    ::shutdown(g_socket_get_fd(anchor), SHUT_RDWR);
    return {};
}

void ServerConnections::start_accepting() {
    accept_source_.reset(g_socket_create_source(listener_.get(), G_IO_IN, nullptr));
    // A socket source calls a GSocketSourceFunc through the GSourceFunc slot.
    g_source_set_callback(accept_source_.get(), G_SOURCE_FUNC(&ServerConnections::on_acceptable), this, nullptr);
    g_source_attach(accept_source_.get(), context_);
}

gboolean ServerConnections::on_acceptable(GSocket*, GIOCondition, gpointer self) {
    auto* c = static_cast<ServerConnections*>(self);
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GSocket) socket = g_socket_accept(c->listener_.get(), nullptr, &error);
        if (socket) {
            c->admit(socket);
            continue;
        }
        const bool later = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        const bool no_descriptor = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES);
        if (later) return G_SOURCE_CONTINUE;
        // Out of descriptors (or any other refusal): the connection waits in
        // the backlog. The oldest idle connections give their descriptors
        // back (once libsoup has read their end), and the listener tries
        // again after a pause instead of spinning; a short one when
        // descriptors are on their way back.
        int freed = 0;
        while (no_descriptor && freed < kClosedWhenOutOfDescriptors && c->close_oldest_idle(nullptr)) ++freed;
        const auto pause = freed > 0 ? std::min(c->limits_.accept_pause, kPauseWhileFreeing) : c->limits_.accept_pause;
        c->accept_source_.reset();
        c->resume_source_.reset(g_timeout_source_new(static_cast<guint>(pause.count())));
        g_source_set_callback(c->resume_source_.get(), &ServerConnections::on_resume, c, nullptr);
        g_source_attach(c->resume_source_.get(), c->context_);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean ServerConnections::on_resume(gpointer self) {
    auto* c = static_cast<ServerConnections*>(self);
    c->resume_source_.reset();
    c->start_accepting();
    return G_SOURCE_REMOVE;
}

void ServerConnections::admit(GSocket* socket) {
    if (closed_by_peer(socket)) {
        g_socket_close(socket, nullptr);
        return;
    }
    g_autoptr(GSocketAddress) remote = g_socket_get_remote_address(socket, nullptr);
    g_autoptr(GSocketAddress) local = g_socket_get_local_address(socket, nullptr);
    const Peer peer = peer_of(remote);
    const std::uint64_t key = peer.key;
    const std::uint32_t client = peer.client;
    const auto same_client = static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(), [&](const auto& e) { return e.second->client == client; }));
    const bool room = peer.known && (same_client < limits_.per_client || close_oldest_idle(&client)) &&
                      (connections_.size() < limits_.total || close_oldest_idle(nullptr));
    // As libsoup's own listener does: an answer's head and body go out
    // without waiting for the client's delayed acknowledgement.
    if (room) (void)g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
    g_autoptr(GSocketConnection) stream = room ? g_socket_connection_factory_create_connection(socket) : nullptr;
    if (stream) {
        // Listed before libsoup sees it: it reports the first request at once.
        close(key);  // a connection gone unnoticed that had the same peer
        auto entry = std::make_unique<Connection>();
        entry->socket = socket;
        entry->client = client;
        entry->last_active = Clock::now();
        entry->gone = std::make_unique<Gone>(Gone{this, key});
        g_object_weak_ref(G_OBJECT(socket), &on_socket_gone, entry->gone.get());
        connections_[key] = std::move(entry);
        g_autoptr(GError) error = nullptr;
        if (!soup_server_accept_iostream(server_, G_IO_STREAM(stream), local, remote, &error)) {
            std::fprintf(stderr, "tessary: media server: %s\n", error ? error->message : "connection refused");
            close(key);
            g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
        }
    } else {
        g_socket_close(socket, nullptr);
    }
}

bool ServerConnections::close_oldest_idle(const std::uint32_t* client) {
    bool found = false;
    std::uint64_t oldest = 0;
    Clock::time_point when{};
    for (const auto& [key, c] : connections_) {
        if (c->busy || (client && c->client != *client)) continue;
        if (!found || c->last_active < when) {
            found = true;
            oldest = key;
            when = c->last_active;
        }
    }
    if (found) close(oldest);
    return found;
}

void ServerConnections::close(std::uint64_t key) {
    auto it = connections_.find(key);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    g_object_weak_unref(G_OBJECT(c.socket), &on_socket_gone, c.gone.get());
    // libsoup reads the end of the stream and lets the connection go, which
    // closes its descriptor.
    g_socket_shutdown(c.socket, TRUE, TRUE, nullptr);
    connections_.erase(it);
}

void ServerConnections::on_socket_gone(gpointer gone, GObject* socket) {
    auto* g = static_cast<Gone*>(gone);
    auto it = g->owner->connections_.find(g->key);
    if (it != g->owner->connections_.end() && G_OBJECT(it->second->socket) == socket)
        g->owner->connections_.erase(it);  // frees `g`
}

gboolean ServerConnections::on_sweep(gpointer self) {
    auto* c = static_cast<ServerConnections*>(self);
    const auto now = Clock::now();
    std::vector<std::uint64_t> idle;
    for (const auto& [key, conn] : c->connections_)
        if (!conn->busy && now - conn->last_active >= c->limits_.idle_timeout) idle.push_back(key);
    for (const std::uint64_t key : idle) c->close(key);
    return G_SOURCE_CONTINUE;
}

ServerConnections::Connection* ServerConnections::find(SoupServerMessage* msg) {
    const Peer peer = peer_of(soup_server_message_get_remote_address(msg));
    auto it = peer.known ? connections_.find(peer.key) : connections_.end();
    return it == connections_.end() ? nullptr : it->second.get();
}

void ServerConnections::on_request(SoupServer*, SoupServerMessage* msg, gpointer self) {
    if (Connection* c = static_cast<ServerConnections*>(self)->find(msg)) c->last_active = Clock::now();
}

void ServerConnections::on_request_read(SoupServer*, SoupServerMessage* msg, gpointer self) {
    if (Connection* c = static_cast<ServerConnections*>(self)->find(msg)) {
        c->busy = true;
        c->last_active = Clock::now();
    }
}

void ServerConnections::on_request_done(SoupServer*, SoupServerMessage* msg, gpointer self) {
    if (Connection* c = static_cast<ServerConnections*>(self)->find(msg)) {
        c->busy = false;
        c->last_active = Clock::now();
    }
}

void ServerConnections::end_connection_of(SoupServerMessage* msg) {
    const Peer peer = peer_of(soup_server_message_get_remote_address(msg));
    if (peer.known) close(peer.key);
}

}  // namespace tessary::shell
