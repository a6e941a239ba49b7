#include "shell/media_server.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <thread>

#include "shell/content_type.hpp"
#include "shell/g_owned.hpp"
#include "shell/uri_text.hpp"

namespace tessary::shell {

namespace {

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decimal digits only (no sign, no spaces), or nothing.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Too large a number is refused, not cut: 18446744073709551616 is one past the largest value
    // and gives nothing.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Equal texts, in a time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Turns 16 random bytes into 32 hexadecimal characters, high half first (0x3f gives "3f").
// getrandom may be interrupted or return fewer bytes than asked, so it is called until the buffer
// is full.
Result<std::string> random_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(std::string("no random bytes for the media token: ") +
                              std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// Reads exactly `size` bytes at `offset`; false on an error or an early end
// (the file shrank while it was being served).
bool read_at(int fd, char* out, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The part of a file still to be sent, owned by its message.
struct FileStream {
    ServerConnections* connections = nullptr;
    platform::UniqueFd fd;
    std::uint64_t next = 0;
    std::uint64_t end = 0;  // exclusive
};

// Appends the next piece of the file to the answer and completes the body
// after the last one. A file that shrank ends the connection early, so the
// client sees a short answer instead of waiting for bytes that never come.
void append_next_piece(SoupServerMessage* msg, FileStream* s) {
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    // Both callers come with next below end, so n is at least 1.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMediaChunkBytes, s->end - s->next));
    g_autofree char* buf = static_cast<char*>(g_malloc(n));
    if (!read_at(s->fd.get(), buf, n, s->next)) {
        // Marks the stream as finished, so a later "wrote-chunk" appends nothing.
        s->next = s->end;
        soup_message_body_complete(body);
        s->connections->end_connection_of(msg);
        return;
    }
    soup_message_body_append_take(body, reinterpret_cast<guchar*>(g_steal_pointer(&buf)), n);
    s->next += n;
    if (s->next == s->end) soup_message_body_complete(body);
}

// The next piece is read only when one has been written out, so a slow client does not pile up
// data in memory. A file of two and a half chunks takes three pieces, the first from serve_file
// and two from here; the signal after the last finds next equal to end.
void on_wrote_chunk(SoupServerMessage* msg, gpointer data) {
    auto* s = static_cast<FileStream*>(data);
    if (s->next < s->end) append_next_piece(msg, s);
}

void set_status(SoupServerMessage* msg, guint code) {
    soup_server_message_set_status(msg, code, nullptr);
}

// "size-mtime" in hexadecimal: changes whenever the file is rewritten.
std::string entity_tag(const struct stat& st) {
    char buf[64];
    // 4096 bytes changed at second 16 and 255 ns give "1000-10.ff", quotes included. The
    // nanoseconds tell apart two rewrites of equal size within one second. At its longest, with 16
    // digits for each of the three numbers, the text takes 53 of the 64 bytes.
    std::snprintf(buf, sizeof buf, "\"%llx-%llx.%lx\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec),
                  static_cast<unsigned long>(st.st_mtim.tv_nsec));
    return buf;
}

// Goes through the comma-separated list of If-None-Match; the tags made here contain no comma, so
// a plain split will do. A leading W/ is dropped because this header compares weakly, and "*"
// matches whatever the tag is.
bool matches_tag(const char* if_none_match, const std::string& tag) {
    if (!if_none_match) return false;
    std::string_view list = if_none_match;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = trim_spaces(list.substr(0, comma));
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

// Text that does not parse, a unit other than bytes and a list of several ranges yield the default
// request, for which serve_file sends the whole file. With 1000 bytes, "bytes=500-" gives 500 to
// 999, "bytes=900-5000" gives 900 to 999, "bytes=5-2" gives the whole file and "bytes=1000-" is
// unsatisfiable.
RangeRequest parse_range(std::string_view header, std::uint64_t size) {
    RangeRequest whole;
    std::string_view h = trim_spaces(header);
    if (!h.starts_with("bytes=")) return whole;
    h = trim_spaces(h.substr(6));
    if (h.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = h.find('-');
    if (dash == std::string_view::npos) return whole;
    const std::string_view a = trim_spaces(h.substr(0, dash));
    const std::string_view b = trim_spaces(h.substr(dash + 1));

    RangeRequest r;
    r.kind = RangeRequest::part;
    if (a.empty()) {  // the last b bytes
        const auto n = parse_u64(b);
        if (!n) return whole;
        if (*n == 0 || size == 0) return {RangeRequest::unsatisfiable, {}};
        // The last 200 of 1000 bytes are 800 to 999; a request for the last 5000 is cut to 1000
        // and starts at 0. The test above keeps size - 1 from wrapping round.
        r.range = {size - std::min(*n, size), size - 1};
        return r;
    }
    const auto first = parse_u64(a);
    if (!first) return whole;
    // For an empty file size - 1 would wrap round, so 0 is used; the test of first against size
    // then refuses the range.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!b.empty()) {
        const auto l = parse_u64(b);
        if (!l || *l < *first) return whole;
        last = std::min(*l, last);
    }
    // Past this test first <= last < size holds, which serve_file relies on for its lengths.
    if (*first >= size) return {RangeRequest::unsatisfiable, {}};
    r.range = {*first, last};
    return r;
}

// Expects "/TOKEN/" and then the percent-encoded absolute path: "/TOKEN/%2Fhome%2Fa.mp4" gives
// "/home/a.mp4".
std::optional<std::string> media_path_of(std::string_view url_path, std::string_view token) {
    // The length comes first, because it makes sure that both slashes and the token can be
    // indexed.
    if (url_path.size() < token.size() + 2 || url_path[0] != '/' ||
        url_path[token.size() + 1] != '/' || !same_secret(url_path.substr(1, token.size()), token))
        return std::nullopt;
    // Decoded before the checks below, so "%2e%2e" and "%00" are judged as what they become. A
    // zero byte would end the path early in system calls.
    std::string path = percent_decode(url_path.substr(token.size() + 2));
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
    // No "." or ".." segment: the access rule compares path texts, so
    // "/watched/../secret" must never reach it.
    std::string_view rest = path;
    // rest starts with "/" on each turn. For "/a/../b" the first segment is "a", rest becomes
    // "/../b", and the second segment gets the path refused.
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/"
        const std::size_t slash = rest.find('/');
        const std::string_view seg = rest.substr(0, slash);
        if (seg == "." || seg == "..") return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash);
    }
    return path;
}

// The server thread fills connections, host, origin, base_url and port before it reports success
// through the promise. start() returns the server only after that, so other threads can read the
// port and the URL texts without a lock.
struct MediaServer::Impl {
    MediaAccess access;
    ConnectionLimits limits;
    std::unique_ptr<ServerConnections> connections;
    std::string token;
    std::string host;  // "127.0.0.1:PORT", the only Host header accepted
    std::string origin;
    std::string base_url;
    std::uint16_t port = 0;

    GOwned<GMainContext, g_main_context_unref> context;
    GOwned<GMainLoop, g_main_loop_unref> loop;
    std::thread thread;

    void run(std::promise<Result<std::uint16_t>>& started);
    static void refuse_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                             gpointer self);
    static void serve(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                      gpointer self);
    void serve_file(SoupServerMessage* msg, const std::string& path, platform::UniqueFd fd);
};

// Runs before the request body is read: a wrong method, Host or token is
// answered without reading anything more.
void MediaServer::Impl::refuse_early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                                     gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const char* method = soup_server_message_get_method(msg);
    // Setting a status in this early handler is what makes libsoup skip serve.
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                     "GET, HEAD");
        set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
        return;
    }
    // Every Host header, joined: two of them never name this server.
    const char* host =
        soup_message_headers_get_list(soup_server_message_get_request_headers(msg), "Host");
    // The text must match with its port, so a request addressed to "localhost:PORT" gets 403 even
    // though it reached this socket.
    if (!host || impl->host != host) {
        set_status(msg, SOUP_STATUS_FORBIDDEN);
        return;
    }
    const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
    if (!media_path_of(path, impl->token)) set_status(msg, SOUP_STATUS_NOT_FOUND);
}

void MediaServer::Impl::serve(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                              gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const auto path =
        media_path_of(g_uri_get_path(soup_server_message_get_uri(msg)), impl->token);
    if (!path) {
        set_status(msg, SOUP_STATUS_NOT_FOUND);
        return;
    }
    // The access function supplies an open descriptor, and only that is read from here on; the
    // path merely picks the content type. Another file put under the same name later does not
    // change what is sent.
    MediaFile file = impl->access(*path);
    if (file.status != MediaFile::Status::serve || !file.fd) {
        set_status(msg, file.status == MediaFile::Status::not_found ? SOUP_STATUS_NOT_FOUND
                                                                     : SOUP_STATUS_FORBIDDEN);
        return;
    }
    impl->serve_file(msg, *path, std::move(file.fd));
}

void MediaServer::Impl::serve_file(SoupServerMessage* msg, const std::string& path,
                                   platform::UniqueFd fd) {
    auto stream = std::make_unique<FileStream>();
    stream->connections = connections.get();
    stream->fd = std::move(fd);
    struct stat st {};
    // Directories, pipes and devices can be opened too but have no fixed size to send.
    if (fstat(stream->fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        set_status(msg, SOUP_STATUS_FORBIDDEN);
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);

    SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* resp = soup_server_message_get_response_headers(msg);
    const std::string tag = entity_tag(st);
    soup_message_headers_replace(resp, "Content-Type",
                                 std::string(content_type_for_name(path)).c_str());
    soup_message_headers_replace(resp, "ETag", tag.c_str());
    // Files are rewritten in place by the tools that make them: keep them in
    // the cache but ask every time (a 304 costs one stat).
    soup_message_headers_replace(resp, "Cache-Control", "no-cache");
    soup_message_headers_replace(resp, "Accept-Ranges", "bytes");
    soup_message_headers_replace(resp, "X-Content-Type-Options", "nosniff");

    // Tested after the headers are set, so a 304 carries them too, and before Range, so a matching
    // tag gives 304 even when a part was asked for.
    if (matches_tag(soup_message_headers_get_one(req, "If-None-Match"), tag)) {
        set_status(msg, SOUP_STATUS_NOT_MODIFIED);
        return;
    }

    RangeRequest range;
    if (const char* h = soup_message_headers_get_one(req, "Range")) {
        // A Range for another version of the file gets the whole new file.
        const char* if_range = soup_message_headers_get_one(req, "If-Range");
        // A date or a weak W/ tag in If-Range does not equal the tag, so it gets the whole file
        // too.
        if (!if_range || tag == trim_spaces(if_range)) range = parse_range(h, size);
        // The answer below is final; libsoup must not cut it again.
        soup_message_headers_remove(req, "Range");
    }
    if (range.kind == RangeRequest::unsatisfiable) {
        soup_message_headers_replace(resp, "Content-Range",
                                     ("bytes */" + std::to_string(size)).c_str());
        set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t end = size;
    if (range.kind == RangeRequest::part) {
        first = range.range.first;
        // last is inclusive and end is not: 800 to 999 gives end 1000 and a length of 200.
        end = range.range.last + 1;
        soup_message_headers_set_content_range(resp, static_cast<goffset>(first),
                                               static_cast<goffset>(range.range.last),
                                               static_cast<goffset>(size));
        set_status(msg, SOUP_STATUS_PARTIAL_CONTENT);
    } else {
        set_status(msg, SOUP_STATUS_OK);
    }
    soup_message_headers_set_content_length(resp, static_cast<goffset>(end - first));
    // HEAD gets the same headers without a body. An empty file stops here as well, since
    // append_next_piece needs at least one byte to send.
    if (std::strcmp(soup_server_message_get_method(msg), "HEAD") == 0 || first == end) return;

    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    stream->next = first;
    stream->end = end;
    // From here the message owns the stream and deletes it when it is itself finalised, which
    // closes the file even if the client leaves midway.
    FileStream* s = stream.release();
    g_object_set_data_full(G_OBJECT(msg), "tessary-file", s,
                           [](gpointer p) { delete static_cast<FileStream*>(p); });
    if (end - first > kMediaChunkBytes) {
        // Sent pieces are dropped, so a large video costs one piece of memory.
        soup_message_body_set_accumulate(body, FALSE);
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(on_wrote_chunk), s);
    }
    append_next_piece(msg, s);
}

void MediaServer::Impl::run(std::promise<Result<std::uint16_t>>& started) {
    // Makes this context the thread's default, so the sources libsoup and GIO create here attach
    // to it and run in the loop below.
    g_autoptr(GMainContextPusher) pushed = g_main_context_pusher_new(context.get());
    {
        g_autoptr(SoupServer) server = soup_server_new(nullptr, nullptr);
        soup_server_add_early_handler(server, nullptr, &Impl::refuse_early, this, nullptr);
        soup_server_add_handler(server, nullptr, &Impl::serve, this, nullptr);

        // Its own listener: libsoup's ends for good the first time accepting
        // fails, as it does when the process is out of descriptors.
        auto listening = ServerConnections::listen(server, context.get(), limits);
        if (!listening) {
            started.set_value(std::move(listening).take_error());
            return;
        }
        connections = std::move(listening).value();
        const std::uint16_t bound = connections->port();
        port = bound;
        host = "127.0.0.1:" + std::to_string(port);
        origin = "http://" + host;
        base_url = origin + "/" + token + "/";
        started.set_value(bound);

        g_main_loop_run(loop.get());

        connections.reset();
        soup_server_disconnect(server);
    }
    // The server is gone: let its closed connections release their messages
    // (and open files).
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
}

MediaServer::MediaServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<MediaServer>> MediaServer::start(MediaAccess access, ConnectionLimits limits) {
    auto token = random_token();
    if (!token) return std::move(token).take_error();

    auto impl = std::make_unique<Impl>();
    impl->access = std::move(access);
    impl->limits = limits;
    impl->token = std::move(*token);
    impl->context.reset(g_main_context_new());
    impl->loop.reset(g_main_loop_new(impl->context.get(), FALSE));

    std::promise<Result<std::uint16_t>> started;
    auto port = started.get_future();
    Impl* raw = impl.get();
    try {
        impl->thread = std::thread([raw, &started] { raw->run(started); });
    } catch (const std::system_error& e) {
        return make_error(std::string("media server thread: ") + e.what());
    }
    Result<std::uint16_t> bound = port.get();
    if (!bound) {
        // The failed thread must be joined before impl goes, since destroying a joinable
        // std::thread ends the program.
        impl->thread.join();
        return std::move(bound).take_error();
    }
    return std::unique_ptr<MediaServer>(new MediaServer(std::move(impl)));
}

MediaServer::~MediaServer() {
    // Through the server's own context: a quit before its loop started
    // running would otherwise be lost.
    g_main_context_invoke(
        impl_->context.get(),
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop.get());
    // run() uses the members of impl_ until its end, so the join comes before they go. The server
    // must therefore not be destroyed on its own thread, for instance from within the access
    // function.
    impl_->thread.join();
}

std::uint16_t MediaServer::port() const { return impl_->port; }
const std::string& MediaServer::origin() const { return impl_->origin; }
const std::string& MediaServer::base_url() const { return impl_->base_url; }

}  // namespace tessary::shell
