/*
 * Drives the loopback media server over real sockets and compares its answers with file contents
 * kept in memory. The fixture builds a small library with one watched folder, starts the server
 * with the program's own access rule and records the paths that rule is asked about. Tests then
 * send hand-written HTTP text and read the status, headers and body. Others hold connections open,
 * cut files short or fork children to press on the connection limits, the idle timeout and the
 * supply of descriptors. Two tests at the end call the URL and Range parsers directly, without a
 * server.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "shell/media_access.hpp"
#include "shell/media_server.hpp"
#include "shell/uri_text.hpp"
#include "temp_folder.hpp"

namespace {

using namespace tessary::shell;
namespace fs = std::filesystem;

// The status stays 0 when no status line could be parsed. A header that comes twice keeps its last
// value, and looking up an absent one with [] gives an empty string, so a missing header shows up
// as a failed comparison.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// A connection to the server on loopback whose reads give up after 10 s,
// or -1. `from` is the client's own loopback address.
int connect_to(std::uint16_t port, const char* from = nullptr) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (from) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        inet_pton(AF_INET, from, &own.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A file of `size` zero bytes that takes no room on the disk.
void make_sparse_file(const fs::path& file, off_t size) {
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // A failed ASSERT leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_GE(fd, 0);
    const int rc = ftruncate(fd, size);
    // Closed before the result is checked, so a failed ftruncate does not leave the descriptor
    // open.
    close(fd);
    ASSERT_EQ(rc, 0);
}

// What comes back for `request` over a fresh connection, read until the
// server closes it (a server that stops reading early may cut the sending).
std::string raw_exchange(std::uint16_t port, const std::string& request) {
    const int fd = connect_to(port);
    if (fd < 0) {
        ADD_FAILURE() << "cannot connect";
        return {};
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        // Without MSG_NOSIGNAL, sending to a connection the server has already closed would raise
        // SIGPIPE and end the whole test process.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Zero is the server's close and a negative value a reset or the receive timeout; in each
        // case the bytes read so far are the result. A request that leaves the connection open
        // therefore costs a wait until the server's idle timeout or the client's own.
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return raw;
}

// One request over a fresh connection, read until the server closes it.
Reply exchange(std::uint16_t port, const std::string& request) {
    Reply r;
    const std::string raw = raw_exchange(port, request);
    // The first blank line ends the head and the rest is taken as the body unchanged. Chunked
    // framing is not decoded, so a body sent that way would fail the comparisons.
    const std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        ADD_FAILURE() << "no complete answer: " << raw;
        return r;
    }
    const std::string head = raw.substr(0, head_end);
    r.body = raw.substr(head_end + 4);
    std::sscanf(head.c_str(), "HTTP/1.%*d %d", &r.status);
    std::size_t pos = head.find("\r\n");
    // pos stands on the CR LF in front of a header line. In "HTTP/1.1 200 OK" followed by a header
    // it is 15, so the header's text starts at 17. After the last line next is npos, which makes
    // substr take the rest and ends the loop.
    while (pos != std::string::npos) {
        const std::size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos
                                                                                : next - pos - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // tolower is undefined for negative values other than EOF, and a plain char may be
            // negative, hence the cast to unsigned char first.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        pos = next;
    }
    return r;
}

// Repeatable noise: the same size and seed give the same bytes. The output is taken from bit 16
// upward because the low bits of such a generator repeat after short cycles; its low byte would
// come round every 256 steps, and a range served from the wrong offset could then compare equal.
std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The stream is a temporary, so it is flushed and closed when the statement ends and a request
// sent next sees the whole file. An existing file is truncated and rewritten in place, which the
// revalidation test relies on.
void write_file(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

// The server's callback captures the fixture and runs while the test thread is blocked reading the
// answer, so it is on another thread. What it touches, state_ and asked_, must outlive the server,
// and asked_ is reached under mutex_.
class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<tessary::testing::TempFolder>("media");
        root_ = folder_->path();
        allowed_ = root_ / "allowed";
        fs::create_directories(allowed_ / "sub");
        fs::create_directories(root_ / "secret");
        small_ = pattern(1000, 1);
        // More than three pieces long, so that streaming it crosses piece boundaries. The range
        // cases also count on it being longer than 524300 bytes.
        big_ = pattern(3 * kMediaChunkBytes + 12345, 2);
        write_file(allowed_ / "a.png", small_);
        write_file(allowed_ / "clip.webm", big_);
        write_file(allowed_ / "empty.txt", "");
        write_file(allowed_ / "night sky #2 夜空.jpg", small_);
        write_file(root_ / "secret" / "s.png", small_);
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
        // server that opened it like a regular file would hang instead of refusing.
        ASSERT_EQ(mkfifo((allowed_ / "pipe.mp4").c_str(), 0600), 0);

        // The program's own rule, with `allowed` the one watched folder.
        auto db = tessary::open_database(root_ / "data");
        ASSERT_TRUE(db) << db.error();
        state_ = std::make_shared<tessary::AppState>();
        state_->db = db.value();
        state_->watcher = std::make_shared<tessary::WatcherState>();
        state_->watcher->library_folders->folders = {allowed_.string()};
        ASSERT_NO_FATAL_FAILURE(start_server());
    }
    // Replaces the running server, if there is one, and reads the new token, so a request built
    // with target() before the call no longer fits. Tests that need other limits call it again;
    // asked_ keeps its earlier entries.
    void start_server(const ConnectionLimits& limits = {}) {
        server_.reset();
        auto server = MediaServer::start(
            [this](std::string_view path) {
                {
                    // The lock covers just the note of the path and is released before the file is
                    // opened, so a slow open does not hold up asked().
                    std::lock_guard lock(mutex_);
                    asked_.emplace_back(path);
                }
                return open_media_file(*state_, path);
            },
            limits);
        ASSERT_TRUE(server) << server.error();
        server_ = std::move(*server);
        const std::string base = server_->base_url();
        // rfind with position 0 can match at the very start alone, which makes it a prefix test.
        ASSERT_EQ(base.rfind(server_->origin() + "/", 0), 0u);
        token_ = base.substr(server_->origin().size() + 1);
        token_.pop_back();
    }
    // The server goes first because its callback uses state_. The state with the database goes
    // next, before the folder in which that database lies.
    void TearDown() override {
        server_.reset();
        state_.reset();
        folder_.reset();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
    // The absolute path is encoded as one component, its slashes included: /m/a.png becomes
    // /TOKEN/%2Fm%2Fa.png.
    std::string target(const fs::path& file) const {
        return "/" + token_ + "/" + percent_encode_component(file.string());
    }
    // "Connection: close" is what lets exchange() finish, as it reads until the server closes.
    // Extra headers must bring their own CR LF after each line, since the blank line that ends the
    // head is added straight behind them.
    Reply request(const std::string& method, const std::string& path,
                  const std::string& extra_headers = "") {
        return exchange(server_->port(), method + " " + path + " HTTP/1.1\r\nHost: " + host() +
                                             "\r\nConnection: close\r\n" + extra_headers +
                                             "\r\n");
    }
    Reply get(const fs::path& file, const std::string& extra_headers = "") {
        return request("GET", target(file), extra_headers);
    }
    // Returns a copy made under the lock, so the test can go through it while the server may still
    // be adding paths.
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    std::unique_ptr<tessary::testing::TempFolder> folder_;
    // allowed_ is the watched folder. root_ also holds the secret folder and the database, which
    // lie outside the library.
    fs::path root_, allowed_;
    std::string small_, big_, token_;
    tessary::AppStatePtr state_;
    std::unique_ptr<MediaServer> server_;
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

TEST_F(MediaServerTest, BaseUrlIsLoopbackWithARandomToken) {
    EXPECT_EQ(server_->origin(), "http://127.0.0.1:" + std::to_string(server_->port()));
    EXPECT_EQ(token_.size(), 32u);
    auto other = MediaServer::start([](std::string_view) { return MediaFile{}; });
    ASSERT_TRUE(other);
    // The origins are cut off before comparing, because the two servers listen on different ports
    // and the full URLs would differ even with equal tokens.
    EXPECT_NE((*other)->base_url().substr((*other)->origin().size()),
              server_->base_url().substr(server_->origin().size()));
}

TEST_F(MediaServerTest, ServesAllowedRegularFilesOnly) {
    struct Case {
        const char* what;
        fs::path file;
        int status;
    };
    // An existing file outside the library gives 403, while a name inside it that leads nowhere
    // gives 404. Folders and FIFOs are refused although they lie in the watched folder.
    const Case cases[] = {
        {"allowed file", allowed_ / "a.png", 200},
        {"name with space, # and non-ASCII", allowed_ / "night sky #2 夜空.jpg", 200},
        {"file outside the allowed folders", root_ / "secret" / "s.png", 403},
        {"allowed folder", allowed_ / "sub", 403},
        {"FIFO", allowed_ / "pipe.mp4", 403},
        {"missing file", allowed_ / "gone.png", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = get(c.file);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            // Compared inside EXPECT_TRUE so that a mismatch does not print a thousand bytes of
            // noise.
            EXPECT_TRUE(r.body == small_);
            // Both files hold the same bytes, which are no real image, so the differing types can
            // come from the file name alone.
            EXPECT_EQ(r.headers["content-type"], "image/" + std::string(c.file.extension() == ".png"
                                                                            ? "png"
                                                                            : "jpeg"));
            EXPECT_EQ(r.headers["cache-control"], "no-cache");
            EXPECT_EQ(r.headers["accept-ranges"], "bytes");
            EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
        } else {
            EXPECT_TRUE(r.body.empty() || r.body.find(small_) == std::string::npos);
        }
    }
    // The access rule saw each path exactly as the page named it.
    const auto seen = asked();
    EXPECT_NE(std::find(seen.begin(), seen.end(), (allowed_ / "night sky #2 夜空.jpg").string()),
              seen.end());
}

TEST_F(MediaServerTest, ServesWhatLinksLeadToOnlyWhenItLiesInTheLibrary) {
    write_file(root_ / "data" / "settings.json", "{}");
    fs::create_symlink(root_ / "secret" / "s.png", allowed_ / "passwd.txt");
    fs::create_symlink("/", allowed_ / "rootlink");
    fs::create_symlink(root_ / "data", allowed_ / "datalink");
    fs::create_symlink(root_ / "secret", allowed_ / "outlink");
    fs::create_symlink(allowed_ / "a.png", allowed_ / "inlink.png");
    // A watched folder that is itself a link, as ~/AI -> /mnt/disk/AI.
    fs::create_directories(root_ / "disk" / "AI");
    write_file(root_ / "disk" / "AI" / "x.png", small_);
    fs::create_symlink(root_ / "disk" / "AI", root_ / "AI");
    // The folder list is changed while the server runs, with no request under way. The 200 for
    // AI/x.png shows that the access rule reads the current list and not one taken at the start.
    state_->watcher->library_folders->folders.push_back((root_ / "AI").string());
    // Both the name asked for and the place it leads to count. AI/x.png and disk/AI/x.png are the
    // same file, yet just the first is named through a watched folder. The links in allowed_ have
    // a fitting name, but those that lead out of the library are refused for their target.
    const std::pair<fs::path, int> cases[] = {
        {allowed_ / "passwd.txt", 403},
        {allowed_ / "rootlink" / "etc" / "passwd", 403},
        {allowed_ / "rootlink" / "proc" / "self" / "cmdline", 403},
        {allowed_ / "datalink" / "tessary.db", 403},
        {allowed_ / "datalink" / "settings.json", 403},
        {allowed_ / "outlink" / "s.png", 403},
        {root_ / "data" / "tessary.db", 403},
        {root_ / "disk" / "AI" / "x.png", 403},  // its real path, named from outside
        {allowed_ / "inlink.png", 200},
        {root_ / "AI" / "x.png", 200},
    };
    for (const auto& [file, status] : cases) {
        SCOPED_TRACE(file.string());
        Reply r = get(file);
        EXPECT_EQ(r.status, status);
        if (status == 200) {
            EXPECT_TRUE(r.body == small_);
        } else {
            EXPECT_TRUE(r.body.empty());
        }
    }
}

TEST_F(MediaServerTest, RefusesWrongTokenHostMethodAndDotSegments) {
    const std::string file = percent_encode_component((allowed_ / "a.png").string());
    std::string wrong_token = token_;
    // Replacing the first character by a fixed letter would change nothing when the token already
    // starts with it. Choosing between two letters keeps the length and guarantees a difference.
    wrong_token[0] = wrong_token[0] == 'a' ? 'b' : 'a';
    const std::string port = std::to_string(server_->port());
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // A bad token or path gives 404, a foreign Host 403 and another method 405. The row without a
    // Host speaks HTTP/1.0, because HTTP/1.1 requires that header. The requests stop before the
    // final line break, which the loop adds together with "Connection: close"; the POST row has
    // already ended its head and its three-byte body by then.
    const Case cases[] = {
        {"wrong token", "GET /" + wrong_token + "/" + file + " HTTP/1.1\r\nHost: " + host(), 404},
        {"no token", "GET /" + file + " HTTP/1.1\r\nHost: " + host(), 404},
        {"token without a path", "GET /" + token_ + "/ HTTP/1.1\r\nHost: " + host(), 404},
        {"relative path", "GET /" + token_ + "/a.png HTTP/1.1\r\nHost: " + host(), 404},
        {"rebound name", "GET " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: evil.test:" + port,
         403},
        {"localhost", "GET " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: localhost:" + port,
         403},
        {"Host without the port", "GET " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: 127.0.0.1",
         403},
        {"no Host", "GET " + target(allowed_ / "a.png") + " HTTP/1.0\r\nX: y", 403},
        {"POST", "POST " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: " + host() +
                     "\r\nContent-Length: 3\r\n\r\nabc",
         405},
        {"PUT", "PUT " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: " + host(), 405},
        {"OPTIONS", "OPTIONS " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: " + host(), 405},
        // libsoup itself refuses a decoded "/../" and a NUL byte.
        {"dot-dot segment",
         "GET " + target(allowed_.string() + "/../secret/s.png") + " HTTP/1.1\r\nHost: " + host(),
         400},
        {"dot segment",
         "GET " + target(allowed_.string() + "/./a.png") + " HTTP/1.1\r\nHost: " + host(), 404},
        {"NUL byte",
         "GET /" + token_ + "/" + percent_encode_component((allowed_ / "a.png").string()) +
             "%00.txt HTTP/1.1\r\nHost: " + host(),
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = exchange(server_->port(), c.request + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body.find(small_), std::string::npos);
        if (c.status == 405) {
            EXPECT_EQ(r.headers["allow"], "GET, HEAD");
        }
    }
    // None of them got as far as the access rule.
    EXPECT_TRUE(asked().empty());
}

TEST_F(MediaServerTest, HostileRequestsAreRefusedAndServingGoesOn) {
    // An existing file outside the library. With the right token it gives 403, but with a short,
    // long or upper-case one 404, so the token is judged before the path.
    const std::string secret = percent_encode_component((root_ / "secret" / "s.png").string());
    const std::string inside = allowed_.string();
    const std::string h = "\r\nHost: " + host();
    const std::string ok_target = target(allowed_ / "a.png");
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // Status 0 means that the connection ended without a status line. The rows with two Host
    // headers expect a refusal even when both carry the right value, and whichever of them comes
    // first. A body on a GET does not keep the file from being served.
    const Case cases[] = {
        {"encoded dots", "GET /" + token_ + "/" + percent_encode_component(inside) + "%2F%2E%2E%2Fsecret%2Fs.png HTTP/1.1" + h, 400},
        {"encoded dots, raw slashes", "GET /" + token_ + inside + "/%2e%2e/secret/s.png HTTP/1.1" + h, 404},
        {"double-encoded dots", "GET /" + token_ + "/" + percent_encode_component(inside) + "%252F%252E%252E%252Fsecret%252Fs.png HTTP/1.1" + h, 404},
        {"overlong UTF-8 dots", "GET /" + token_ + inside + "/%C0%AE%C0%AE/secret/s.png HTTP/1.1" + h, 404},
        {"backslashes", "GET /" + token_ + inside + "/..%5Csecret%5Cs.png HTTP/1.1" + h, 404},
        {"the secret itself", "GET /" + token_ + "/" + secret + " HTTP/1.1" + h, 403},
        {"short token", "GET /" + token_.substr(0, 31) + "/" + secret + " HTTP/1.1" + h, 404},
        {"long token", "GET /" + token_ + "0/" + secret + " HTTP/1.1" + h, 404},
        {"token in another case", "GET /" + std::string(token_.size(), 'A') + "/" + secret + " HTTP/1.1" + h, 404},
        {"absolute form, other host", "GET http://evil.test" + ok_target + " HTTP/1.1\r\nHost: evil.test", 403},
        {"two Host headers", "GET " + ok_target + " HTTP/1.1" + h + h, 403},
        {"a second Host", "GET " + ok_target + " HTTP/1.1" + h + "\r\nHost: evil.test", 403},
        {"a first Host", "GET " + ok_target + " HTTP/1.1\r\nHost: evil.test" + h, 403},
        {"a body on a GET", "GET " + ok_target + " HTTP/1.1" + h + "\r\nContent-Length: 5\r\n\r\nhello", 200},
        // libsoup closes these without an answer.
        {"huge header", "GET " + ok_target + " HTTP/1.1" + h + "\r\nX-Big: " + std::string(1 << 20, 'a'), 0},
        {"huge path", "GET /" + token_ + "/" + std::string(1 << 20, 'a') + " HTTP/1.1" + h, 0},
        {"many ranges", "GET " + ok_target + " HTTP/1.1" + h + "\r\nRange: bytes=" + [] {
             // Builds 2001 ranges in 8003 characters. A request for several ranges is answered
             // once with the whole file, so the list does not multiply the work or the size of the
             // answer.
             std::string r = "0-0";
             for (int i = 0; i < 2000; ++i) r += ",0-0";
             return r;
         }(), 200},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 400},
        {"no method", "/ HTTP/1.1" + h, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // raw_exchange is used here because exchange() reports a failure when no complete answer
        // comes, which is the expected outcome for the two oversized requests.
        const std::string raw = raw_exchange(server_->port(), c.request + "\r\nConnection: close\r\n\r\n");
        int status = 0;
        std::sscanf(raw.c_str(), "HTTP/1.%*d %d", &status);
        EXPECT_EQ(status, c.status);
        // Checks both directions: the file's bytes appear when the status is 200 and are absent
        // from every other answer.
        EXPECT_EQ(raw.find(small_) != std::string::npos, c.status == 200);
    }
    EXPECT_EQ(get(allowed_ / "a.png").status, 200);
}

TEST_F(MediaServerTest, AnswersRangesWith206Or416) {
    const std::string size = std::to_string(big_.size());
    struct Case {
        const char* range;
        int status;
        std::size_t first, count;  // of big_
    };
    // Both ends of a range are inclusive, so 262140-524300 covers 524300 - 262140 + 1 = 262161
    // bytes. An end past the file is cut to its last byte. A reversed range, a list or an unknown
    // unit is ignored and the whole file sent with 200, while a start past the end or a suffix of
    // zero bytes gives 416.
    const Case cases[] = {
        {"bytes=10-19", 206, 10, 10},
        {"bytes=0-0", 206, 0, 1},
        {"bytes=-5", 206, big_.size() - 5, 5},
        {"bytes=300000-", 206, 300000, big_.size() - 300000},
        {"bytes=100-99999999999", 206, 100, big_.size() - 100},
        {"bytes=262140-524300", 206, 262140, 524300 - 262140 + 1},  // across pieces
        {"bytes=0-1,5-6", 200, 0, big_.size()},                   // several: the whole file
        {"bytes=9-3", 200, 0, big_.size()},
        {"lines=1-2", 200, 0, big_.size()},
        {"bytes=999999999-", 416, 0, 0},
        {"bytes=-0", 416, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Reply r = get(allowed_ / "clip.webm", std::string("Range: ") + c.range + "\r\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers["content-type"], "video/webm");
        if (c.status == 416) {
            // With no bytes to send, the header still tells the client the real size, so that it
            // can ask again within it.
            EXPECT_EQ(r.headers["content-range"], "bytes */" + size);
            EXPECT_TRUE(r.body.empty());
            continue;
        }
        EXPECT_EQ(r.body.size(), c.count);
        EXPECT_TRUE(r.body == big_.substr(c.first, c.count));
        EXPECT_EQ(r.headers["content-length"], std::to_string(c.count));
        if (c.status == 206) {
            // For bytes=10-19 first is 10 and count is 10, so the last position is 10 + 10 - 1 =
            // 19.
            EXPECT_EQ(r.headers["content-range"], "bytes " + std::to_string(c.first) + "-" +
                                                      std::to_string(c.first + c.count - 1) + "/" +
                                                      size);
        }
    }
    // The range of an empty file is never satisfiable.
    EXPECT_EQ(get(allowed_ / "empty.txt", "Range: bytes=0-\r\n").status, 416);
}

TEST_F(MediaServerTest, HeadEmptyFilesAndRevalidation) {
    Reply head = request("HEAD", target(allowed_ / "clip.webm"));
    EXPECT_EQ(head.status, 200);
    // HEAD must announce the length a GET would have, although no body follows.
    EXPECT_EQ(head.headers["content-length"], std::to_string(big_.size()));
    EXPECT_TRUE(head.body.empty());

    Reply empty = get(allowed_ / "empty.txt");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.headers["content-length"], "0");
    EXPECT_EQ(empty.headers["content-type"], "text/plain");

    Reply first = get(allowed_ / "a.png");
    const std::string tag = first.headers["etag"];
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(get(allowed_ / "a.png", "If-None-Match: " + tag + "\r\n").status, 304);
    EXPECT_EQ(get(allowed_ / "a.png", "If-None-Match: \"other\"\r\n").status, 200);

    // A file rewritten in place gets a new tag, and a range asked of the old
    // version gets the whole new file.
    const std::string changed = pattern(1500, 9);
    write_file(allowed_ / "a.png", changed);
    // The first entry is the access time, set to now; the second puts the modification time at a
    // fixed moment long past. It thus differs from that of the first version however quickly the
    // rewrite follows, and it also moves backwards, so a server that looked just for newer files
    // would miss the change.
    struct timespec times[2] = {{0, UTIME_NOW}, {123456789, 0}};
    utimensat(AT_FDCWD, (allowed_ / "a.png").c_str(), times, 0);
    Reply again = get(allowed_ / "a.png", "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.body == changed);
    // If-Range protects a client that already holds part of a file: with an outdated tag it gets
    // the full new version instead of ten bytes that would not fit its old ones.
    Reply stale_range =
        get(allowed_ / "a.png", "Range: bytes=0-9\r\nIf-Range: " + tag + "\r\n");
    EXPECT_EQ(stale_range.status, 200);
    EXPECT_TRUE(stale_range.body == changed);
    Reply fresh_range =
        get(allowed_ / "a.png", "Range: bytes=0-9\r\nIf-Range: " + again.headers["etag"] + "\r\n");
    EXPECT_EQ(fresh_range.status, 206);
    EXPECT_TRUE(fresh_range.body == changed.substr(0, 10));
}

TEST_F(MediaServerTest, StreamsLargeFilesWholeOverOneKeptConnection) {
    // Two requests on one connection: the streamed answer must end exactly at
    // its length for the second to be read.
    const std::string t = target(allowed_ / "clip.webm");
    // The first request has no "Connection: close", so the server goes on to the second.
    // exchange() splits at the first blank line, which leaves the video followed by the complete
    // HEAD answer in r.body.
    Reply r = exchange(server_->port(), "GET " + t + " HTTP/1.1\r\nHost: " + host() +
                                                  "\r\n\r\nHEAD " + t + " HTTP/1.1\r\nHost: " +
                                                  host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    // Must be an ASSERT: the substr further down throws when its start lies beyond the end of the
    // string.
    ASSERT_GE(r.body.size(), big_.size());
    EXPECT_TRUE(r.body.substr(0, big_.size()) == big_);
    EXPECT_EQ(r.body.substr(big_.size(), 12), "HTTP/1.1 200");
}

TEST_F(MediaServerTest, AFileThatShrinksWhileStreamedEndsTheAnswerEarly) {
    // Far larger than the socket buffers, so most of it is still unread when
    // the file is cut.
    const fs::path file = allowed_ / "growing.mp4";
    // 256 MiB, or 268435456 bytes. The ll suffix gives the shift a 64-bit operand.
    const off_t size = 256ll << 20;
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(file, size));
    const int fd = connect_to(server_->port());
    ASSERT_GE(fd, 0);
    const std::string req = "GET " + target(file) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
    // The first recv shows that the answer has begun. The pause gives the server time to fill the
    // socket buffers and stall, so that the cut to 1 MiB meets it in the middle of the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(truncate(file.c_str(), 1 << 20), 0);

    std::uint64_t received = static_cast<std::uint64_t>(n);
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) received += static_cast<std::uint64_t>(n);
    // The head has already promised the full length, so closing the connection is the one way left
    // to tell the client that the body is incomplete. Zero means that close; -1 would mean a reset
    // or a server that kept the client waiting for 10 s.
    EXPECT_EQ(n, 0) << "the connection was not closed: " << std::strerror(errno);
    close(fd);
    EXPECT_LT(received, static_cast<std::uint64_t>(size));

    // And the server goes on serving.
    EXPECT_EQ(get(allowed_ / "a.png").status, 200);
}

// How many descriptors of this process are open on `file`.
int open_descriptors_on(const fs::path& file) {
    int n = 0;
    std::error_code ec;
    // Entries in this folder are links to what is open, and the server's descriptors appear here
    // because it runs in the test process. The kernel reports real paths, so `file` must be one
    // too. An entry can vanish between the listing and the reading; link_ec turns that into a
    // plain mismatch.
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(e.path(), link_ec) == file) ++n;
    }
    return n;
}

TEST_F(MediaServerTest, AnswersAbandonedMidBodyReleaseTheirFileAndServingGoesOn) {
    // A player that seeks drops the answer it is reading and asks again from
    // elsewhere, often for the index at the end of the file. The file is far
    // larger than the socket buffers, so each answer is cut mid-body.
    const fs::path file = allowed_ / "long.webm";
    const off_t size = 64ll << 20;
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(file, size));
    {
        const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The rest of the file reads as zeros, so these last four bytes show whether a suffix
        // range came from the right place.
        ASSERT_EQ(pwrite(fd, "CUES", 4, size - 4), 4);
        close(fd);
    }
    for (const char* range : {"", "Range: bytes=0-\r\n", "Range: bytes=1000000-\r\n"}) {
        SCOPED_TRACE(range);
        const int fd = connect_to(server_->port());
        ASSERT_GE(fd, 0);
        const std::string req =
            "GET " + target(file) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + range + "\r\n";
        ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
        char buf[65536];
        ASSERT_GT(recv(fd, buf, sizeof buf, 0), 12);
        // The comparison stops before the status code because it differs: 200 without a Range, 206
        // with one.
        EXPECT_EQ(std::string(buf, 9), "HTTP/1.1 ");
        // Closing while received bytes are still unread makes Linux send a reset, so the server
        // learns of the abandoned answer without waiting for the reader.
        close(fd);
    }

    // The end of the file, as a suffix range, while the abandoned answers
    // are being let go.
    Reply tail = get(file, "Range: bytes=-4\r\n");
    // The size is 67108864, so the suffix of 4 becomes bytes 67108860-67108863.
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, "CUES");
    EXPECT_EQ(tail.headers["content-range"], "bytes " + std::to_string(size - 4) + "-" +
                                                 std::to_string(size - 1) + "/" +
                                                 std::to_string(size));

    // Every abandoned answer closes its file once the server has noticed the
    // connection is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The server lets go on its own thread some time after the client's close, so the count is
    // polled instead of checked once. The deadline turns a leaked descriptor into a failure and
    // not an endless wait.
    while (open_descriptors_on(file) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(open_descriptors_on(file), 0);
}

// True when the server ends the connection within `timeout`; whatever it
// sent first is read and dropped.
bool ended_within(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    for (;;) {
        // The time left is worked out again on every turn, so a server that keeps sending cannot
        // stretch the wait beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // A reset counts as an end just like an orderly close. EAGAIN and EINTR mean that there
        // was nothing to read after all, and the loop goes on.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

TEST_F(MediaServerTest, EachClientKeepsItsNewestConnectionsAndTheOldestIdleOnesGoFirst) {
    ConnectionLimits limits;
    limits.per_client = 8;
    limits.total = 12;
    ASSERT_NO_FATAL_FAILURE(start_server(limits));
    std::vector<int> a, b;
    for (int i = 0; i < 40; ++i) a.push_back(connect_to(server_->port()));
    for (int i = 0; i < 6; ++i) b.push_back(connect_to(server_->port(), "127.0.0.2"));
    // A failed connect is stored as -1. Without this check it would later pass for a connection
    // that the server had closed.
    ASSERT_EQ(std::count(a.begin(), a.end(), -1) + std::count(b.begin(), b.end(), -1), 0);
    // 127.0.0.1 keeps its newest 8 of 40; the other client's fifth and sixth
    // pass the total of 12 and close 127.0.0.1's oldest idle ones; the
    // answer on a new connection closes one more.
    EXPECT_EQ(get(allowed_ / "a.png").status, 200);
    // The cap of 8 leaves a[32] to a[39]. The other client's first four connections fill the
    // total, 8 + 4 = 12, and its last two push out a[32] and a[33]. The GET needs one more place,
    // which costs a[34], so a[35] to a[39] remain open.
    for (int i = 0; i < 40; ++i) {
        if (i < 35) {
            EXPECT_TRUE(ended_within(a[i], std::chrono::seconds(5))) << i;
        } else {
            // That a connection stays open can be checked just by waiting, so these waits are
            // short and the ones for an expected close are long.
            EXPECT_FALSE(ended_within(a[i], std::chrono::milliseconds(100))) << i;
        }
    }
    for (int fd : b) EXPECT_FALSE(ended_within(fd, std::chrono::milliseconds(50)));
    for (int fd : a) close(fd);
    for (int fd : b) close(fd);
}

TEST_F(MediaServerTest, IdleConnectionsCloseAfterTheTimeoutButAStalledAnswerGoesOn) {
    ConnectionLimits limits;
    limits.idle_timeout = std::chrono::milliseconds(300);
    ASSERT_NO_FATAL_FAILURE(start_server(limits));
    // Larger than the socket buffers: the answer waits for its reader.
    const fs::path file = allowed_ / "paused.webm";
    const off_t size = 32ll << 20;
    ASSERT_NO_FATAL_FAILURE(make_sparse_file(file, size));

    const int quiet = connect_to(server_->port());  // never asks
    const int kept = connect_to(server_->port());   // asks once, then waits
    const int paused = connect_to(server_->port()); // a player that stopped reading
    for (const auto& [fd, path] : {std::pair{kept, allowed_ / "a.png"}, std::pair{paused, file}}) {
        const std::string req = "GET " + target(path) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
        // Neither request asks for a close, so the end of the `kept` connection can come only from
        // the idle timeout.
        ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    }
    EXPECT_TRUE(ended_within(quiet, std::chrono::seconds(5)));
    EXPECT_TRUE(ended_within(kept, std::chrono::seconds(5)));  // its answer, then the close
    // Twice the idle timeout, on top of the time the two checks above have taken. The stalled
    // answer has then gone without a reader for longer than an idle connection may live.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::uint64_t received = 0;
    char buf[65536];
    ssize_t n;
    // Stops by count, as the connection may stay open after the body and a further recv would then
    // wait for the idle timeout.
    while (received < static_cast<std::uint64_t>(size) && (n = recv(paused, buf, sizeof buf, 0)) > 0)
        received += static_cast<std::uint64_t>(n);
    EXPECT_GT(received, static_cast<std::uint64_t>(size));  // the whole body after the head
    for (int fd : {quiet, kept, paused}) close(fd);
}

// The descriptor limit of this process, set back when the object goes.
class DescriptorLimit {
public:
    DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    // Moves just the soft limit. The hard one stays as saved, since a process without privileges
    // could not raise it again and the destructor would fail. Descriptors that are already open
    // stay usable; the new limit affects the opening of further ones.
    bool lower_to(rlim_t soft) {
        rlimit l = saved_;
        l.rlim_cur = soft;
        return setrlimit(RLIMIT_NOFILE, &l) == 0;
    }

private:
    rlimit saved_{};
};

// The count includes the descriptor the iterator itself holds, so callers compare two counts, in
// which it cancels out. increment(ec) is used because ++ would throw on an error.
int open_descriptors() {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A child process that opens and holds connections to the server, as a
// hostile local process would, in two waves. It makes only system calls, so
// forking a process with threads is safe, and it has descriptors of its own.
class Flood {
public:
    // The two pipes keep parent and child in step: the child writes one byte when a wave has been
    // opened and then waits for one byte before it goes on. If a pipe cannot be made, pid_ stays
    // -1 and started() returns false.
    Flood(std::uint16_t port, int first, int second) {
        int to_child[2], to_parent[2];
        if (pipe(to_child) != 0 || pipe(to_parent) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // If the child kept its own copy of this end, its read would not see the end of the
            // pipe when the parent dies, and the flood would live on.
            close(to_child[1]);
            close(to_parent[0]);
            rlimit l{};
            getrlimit(RLIMIT_NOFILE, &l);
            // The child inherits the soft limit, which the test may have lowered to starve the
            // server. Raising it to the hard limit gives the child room for its own sockets.
            l.rlim_cur = l.rlim_max;
            setrlimit(RLIMIT_NOFILE, &l);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            char c = 0;
            for (int wave : {first, second}) {
                for (int i = 0; i < wave; ++i) {
                    // Non-blocking, so connect returns at once and the child gets through the wave
                    // even when the server accepts nothing. The descriptors are deliberately not
                    // stored or closed: holding them is the flood.
                    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    if (fd >= 0) (void)connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                }
                if (write(to_parent[1], "w", 1) != 1 || read(to_child[0], &c, 1) != 1) break;
            }
            // _exit skips the exit handlers and the output buffers copied from the parent, which
            // would otherwise run or be written a second time.
            _exit(0);  // every connection closes with the process
        }
        close(to_child[0]);
        close(to_parent[1]);
        to_child_ = to_child[1];
        to_parent_ = to_parent[0];
    }
    // An ASSERT can leave the test while the child still waits for its byte, so it is killed here
    // and then reaped. After end() pid_ is -1, which keeps the signal from reaching an unrelated
    // process that has been given the old number.
    ~Flood() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (to_child_ >= 0) close(to_child_);
        if (to_parent_ >= 0) close(to_parent_);
    }
    bool started() const { return pid_ > 0; }
    // Waits until the current wave is open.
    bool wave_open() {
        char c;
        // False when the child has ended early: the parent closed its copy of the writing end, so
        // read then returns 0 and does not block.
        return read(to_parent_, &c, 1) == 1;
    }
    // Opens the next wave, or, after the last, closes everything and ends.
    void next() { (void)!write(to_child_, "n", 1); }
    // To be called once the second wave has been reported. After the first, the byte would just
    // start the second wave, and waitpid would wait for a child that is itself waiting for another
    // byte.
    void end() {
        next();
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int to_child_ = -1, to_parent_ = -1;
};

// One GET in a child process (with its own descriptors): the status, or 0
// when none came within `timeout`.
int status_from_child(std::uint16_t port, const std::string& request, std::chrono::milliseconds timeout) {
    int out[2];
    // Returns 0 when the parent has too few descriptors left for the pipe, which the caller's loop
    // treats like any failed try.
    if (pipe(out) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        rlimit l{};
        getrlimit(RLIMIT_NOFILE, &l);
        l.rlim_cur = l.rlim_max;
        setrlimit(RLIMIT_NOFILE, &l);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. On
        // Linux the send timeout bounds connect as well.
        timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char head[13] = {};
        // Twelve bytes hold "HTTP/1.1 200", and MSG_WAITALL collects them even when they arrive in
        // parts. On any failure nothing is written to the pipe.
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
            recv(fd, head, 12, MSG_WAITALL) == 12)
            (void)!write(out[1], head, 12);
        _exit(0);
    }
    // With this copy closed, a child that exits without writing ends the pipe, so the read returns
    // 0 and does not hang.
    close(out[1]);
    char head[13] = {};
    const ssize_t n = read(out[0], head, 12);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    if (n != 12 || std::strncmp(head, "HTTP/1.1 ", 9) != 0) return 0;
    // The code starts after the nine characters of "HTTP/1.1 ". The thirteenth byte of head is
    // still zero, so atoi stops after three digits.
    return std::atoi(head + 9);
}

TEST_F(MediaServerTest, AFloodOfIdleConnectionsNeverStopsTheServer) {
    const std::string req =
        "GET " + target(allowed_ / "a.png") + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
    using std::chrono::milliseconds;
    // First under the caps; then with far fewer descriptors than the caps
    // allow, so that accepting runs out of them.
    for (const bool exhausted : {false, true}) {
        SCOPED_TRACE(exhausted ? "out of descriptors" : "under the caps");
        DescriptorLimit limit;
        // Taken before the flood starts, as the base for both the lowered limit and the count of
        // connections held.
        const int before = open_descriptors();
        if (exhausted) {
            // Leaves room for roughly two dozen more descriptors, so accepting fails long before
            // the 1100 connections of the first wave are taken in.
            ASSERT_TRUE(limit.lower_to(static_cast<rlim_t>(before + 24)));
        }
        Flood flood(server_->port(), 1100, 300);
        ASSERT_TRUE(flood.started());
        ASSERT_TRUE(flood.wave_open());
        if (!exhausted) {
            EXPECT_EQ(status_from_child(server_->port(), req, milliseconds(2000)), 200);
            // One client holds at most its cap of connections, once the
            // server has let go of those it closed (on a loaded machine a
            // burst of them waits for the server's next turns).
            int held = open_descriptors() - before;
            // Waits up to 100 times 20 ms, about 2 s, for the count to come down. Of 1100
            // connections at most 72 descriptors may remain above the base.
            for (int i = 0; i < 100 && held > 64 + 8; ++i) {
                std::this_thread::sleep_for(milliseconds(20));
                held = open_descriptors() - before;
            }
            EXPECT_LE(held, 64 + 8);
        }
        flood.next();
        ASSERT_TRUE(flood.wave_open());
        if (!exhausted) {
            EXPECT_EQ(status_from_child(server_->port(), req, milliseconds(2000)), 200);
        }
        // In the exhausted round no answer is asked for until the flood has gone; what counts
        // there is how soon the server recovers.
        flood.end();
        const auto ended = std::chrono::steady_clock::now();
        int status = 0;
        while (status != 200 && std::chrono::steady_clock::now() - ended < std::chrono::seconds(5))
            status = status_from_child(server_->port(), req, milliseconds(1000));
        const auto answered_ms =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - ended).count();
        EXPECT_EQ(status, 200);
        // The time includes failed tries. One try may take up to 1000 ms, so a server that misses
        // the first request by timeout fails here even if the second one succeeds.
        EXPECT_LT(answered_ms, 1000);
        RecordProperty(exhausted ? "answer_after_exhausting_flood_ms" : "answer_after_flood_ms",
                       static_cast<int>(answered_ms));
    }
    // And in this process, once the limit is back.
    EXPECT_EQ(get(allowed_ / "a.png").status, 200);
}

TEST(MediaPath, TheDecodedRestAfterTheTokenWhenItIsACleanAbsolutePath) {
    const std::string tok = "0123456789abcdef0123456789abcdef";
    // The token must match in full and be followed by a slash, and the decoded rest must start
    // with a slash of its own. Dots are refused as whole segments: "..png" is an ordinary name,
    // while "/.." and "/./" are not accepted. The last two rows try a token of the right length
    // with shifted digits and one that is a character too long.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/" + tok + "/%2Fm%2Fa%20b%23c.png", "/m/a b#c.png"},
        {"/" + tok + "//m/x.png", "/m/x.png"},  // "/" left unencoded
        {"/" + tok + "/%2Fm%2F..png", "/m/..png"},
        {"/" + tok + "/%2Fm%2F%2E%2E%2Fs.png", std::nullopt},
        {"/" + tok + "/%2Fm%2F.%2Fs.png", std::nullopt},
        {"/" + tok + "/%2F..", std::nullopt},
        {"/" + tok + "/%2Fm%00", std::nullopt},
        {"/" + tok + "/m.png", std::nullopt},
        {"/" + tok + "/", std::nullopt},
        {"/" + tok, std::nullopt},
        {"/" + tok.substr(1) + "0/%2Fm.png", std::nullopt},
        {"/" + tok + "x/%2Fm.png", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(media_path_of(url, tok), path) << url;

    // What encodeURIComponent gives in the page comes back as the same path.
    const std::string name = "/m/it's a (b)#1 100%~夜.png";
    // The quote, the brackets and the tilde stay as they are, while the non-ASCII character
    // becomes its three UTF-8 bytes, E5 A4 9C.
    EXPECT_EQ(percent_encode_component(name),
              "%2Fm%2Fit's%20a%20(b)%231%20100%25~%E5%A4%9C.png");
    EXPECT_EQ(media_path_of("/" + tok + "/" + percent_encode_component(name), tok), name);
}

TEST(MediaRange, ParsesOneRangeAgainstTheFileSize) {
    struct Case {
        const char* header;
        std::uint64_t size;
        RangeRequest::Kind kind;
        std::uint64_t first, last;
    };
    // Ends are cut to the file: 99-200 of 100 bytes gives 99-99, and a suffix of 200 gives 0-99.
    // The long number is 2 to the power of 64, one more than 64 bits can hold; if it wrapped round
    // to 0 it would pass for a request from the first byte, so it must count as malformed and give
    // the whole file.
    const Case cases[] = {
        {"bytes=0-9", 100, RangeRequest::part, 0, 9},
        {" bytes= 5 - 7 ", 100, RangeRequest::part, 5, 7},
        {"bytes=90-", 100, RangeRequest::part, 90, 99},
        {"bytes=-200", 100, RangeRequest::part, 0, 99},
        {"bytes=99-200", 100, RangeRequest::part, 99, 99},
        {"bytes=100-", 100, RangeRequest::unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeRequest::unsatisfiable, 0, 0},
        {"bytes=-1", 0, RangeRequest::unsatisfiable, 0, 0},
        {"bytes=-", 100, RangeRequest::whole, 0, 0},
        {"bytes=a-b", 100, RangeRequest::whole, 0, 0},
        {"bytes=+1-2", 100, RangeRequest::whole, 0, 0},
        {"bytes=1-2,4-5", 100, RangeRequest::whole, 0, 0},
        {"bytes=18446744073709551616-", 100, RangeRequest::whole, 0, 0},
        {"", 100, RangeRequest::whole, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const RangeRequest r = parse_range(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind);
        // first and last are compared for a part alone; the zeros in the other rows are fillers.
        if (c.kind == RangeRequest::part) {
            EXPECT_EQ(r.range.first, c.first);
            EXPECT_EQ(r.range.last, c.last);
        }
    }
}

}  // namespace
