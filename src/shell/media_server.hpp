#pragma once
// The loopback HTTP server through which the page loads local media files.
//
// The web view cannot play video or audio from a custom URI scheme, so every
// local file the page shows comes from here:
//   GET/HEAD http://127.0.0.1:PORT/TOKEN/<percent-encoded absolute path>
// The port is chosen by the system and the token is random per run; the Host
// header must be exactly 127.0.0.1:PORT (a rebound DNS name never matches),
// only GET and HEAD are answered, and only regular files that the injected
// access rule allows and opens are served, streamed in bounded chunks with Range
// support. The server runs on a thread of its own with its own main context,
// so serving never touches the UI thread; no local process can hold its
// connections for long or take its descriptors (shell/server_connections.hpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/unique_fd.hpp"
#include "shell/server_connections.hpp"

namespace tessary::shell {

// What the access rule gives the server for a path: the regular file to
// serve, open for reading (the file judged, every link resolved), or why
// there is none.
struct MediaFile {
    enum class Status { serve, forbidden, not_found } status = Status::forbidden;
    platform::UniqueFd fd;  // open for reading when `status` is serve
};

// Judges and opens the file at `path`: an absolute path without "." or ".."
// segments, exactly as the page named it. Called on the server's thread, so
// it must be thread-safe.
using MediaAccess = std::function<MediaFile(std::string_view path)>;

// Files up to this size are answered in one piece; larger ones are streamed
// in pieces of this size, read as the previous piece has been sent.
inline constexpr std::size_t kMediaChunkBytes = 256 * 1024;

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

struct RangeRequest {
    enum Kind { whole, part, unsatisfiable } kind = whole;
    ByteRange range;
};

// What a Range header asks of a file of `size` bytes. One well-formed
// "bytes=" range is honoured (clamped to the file); a range that starts past
// the end, or a suffix of 0 bytes, is unsatisfiable; anything else (no
// header, bad syntax, several ranges) means the whole file.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// The file a request path names: the percent-decoded rest after
// "/TOKEN/", when it is an absolute path without NUL bytes and without "."
// or ".." segments; nothing otherwise (and when the token differs).
std::optional<std::string> media_path_of(std::string_view url_path, std::string_view token);

class MediaServer {
public:
    // Listens on 127.0.0.1 at a port the system picks and starts serving on a
    // thread of its own, its connections held to `limits`.
    static Result<std::unique_ptr<MediaServer>> start(MediaAccess access, ConnectionLimits limits = {});
    // Stops serving and joins the server's thread.
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT"
    const std::string& origin() const;
    // "http://127.0.0.1:PORT/TOKEN/": a file's URL is this followed by its
    // path encoded as one URI component.
    const std::string& base_url() const;

    struct Impl;

private:
    explicit MediaServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessary::shell
