// The media server under the loads the gallery puts on it: many small images
// over a few kept connections (as the web view opens them while scrolling),
// their revalidations, and one large video read whole, with the process's
// peak memory.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "shell/media_access.hpp"
#include "shell/media_server.hpp"
#include "shell/uri_text.hpp"

namespace {

using namespace tessary::shell;
namespace fs = std::filesystem;

// A kept-alive HTTP/1.1 connection that reads each answer to its end.
class Connection {
public:
    // Connects over loopback and aborts on failure. A failed socket() is caught here too, because
    // connect() then fails on descriptor -1.
    explicit Connection(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
        // Without TCP_NODELAY a short request could wait for earlier data to be acknowledged,
        // which would add idle time to the figures.
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() { close(fd_); }

    // Sends the request and returns the status; the body is read and counted.
    int exchange(const std::string& request, std::uint64_t& body_bytes) {
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) std::abort();
        std::size_t head_end;
        while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos) fill();
        int status = 0;
        std::sscanf(buf_.c_str(), "HTTP/1.1 %d", &status);
        std::uint64_t length = 0;
        // The match counts only within the head, since body bytes may already be in buf_. Without
        // the header the length stays 0 and no body is awaited.
        const std::size_t cl = buf_.find("Content-Length: ");
        if (cl != std::string::npos && cl < head_end)
            length = std::strtoull(buf_.c_str() + cl + 16, nullptr, 10);
        buf_.erase(0, head_end + 4);
        std::uint64_t left = length;
        // Body bytes are dropped as they arrive, so buf_ never grows to the size of the video.
        // This matters because client and server share one process, and the client's memory counts
        // in the peak figure too. If 1,000 bytes of a 61,440-byte image came with the head, 60,440
        // are left after the first pass.
        while (left > 0) {
            if (buf_.empty()) fill();
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf_.size()));
            buf_.erase(0, take);
            left -= take;
        }
        body_bytes += length;
        return status;
    }

private:
    // Blocks until some bytes arrive. A closed connection aborts like an error does, so a
    // truncated answer is never counted.
    void fill() {
        char chunk[1 << 16];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) std::abort();
        buf_.append(chunk, static_cast<std::size_t>(n));
    }
    int fd_;
    std::string buf_;
};

struct Fixture {
    fs::path root;
    tessary::AppStatePtr state;
    std::unique_ptr<MediaServer> server;
    std::vector<std::string> images;
    std::string video;
    std::string host;

    Fixture() {
        char tmpl[] = "/tmp/tessary-media-bench-XXXXXX";
        root = mkdtemp(tmpl);
        // 200 thumbnails-sized images of 60 KB each.
        std::string data(60 * 1024, 'x');
        // The contents are plain filler, not PNG data; the benchmarks check only the status. The
        // space in each name makes the path depend on percent-encoding in request().
        for (int i = 0; i < 200; ++i) {
            const fs::path p = root / ("image " + std::to_string(i) + ".png");
            std::ofstream(p, std::ios::binary) << data;
            images.push_back(p.string());
        }
        // A sparse 1 GiB video: reads cost no disk, so the figure is the server's.
        const fs::path v = root / "clip.mp4";
        const int fd = open(v.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, 1ll << 30) != 0) std::abort();
        close(fd);
        video = v.string();
        // The program's own access rule, the folder watched.
        auto db = tessary::open_database(root / "data");
        if (!db) std::abort();
        state = std::make_shared<tessary::AppState>();
        state->db = db.value();
        state->watcher = std::make_shared<tessary::WatcherState>();
        state->watcher->library_folders->folders = {root.string()};
        // The callback holds its own reference to the state, so the database stays open for as
        // long as the server can call it.
        auto s = MediaServer::start([st = state](std::string_view p) { return open_media_file(*st, p); });
        if (!s) std::abort();
        server = std::move(*s);
        host = "127.0.0.1:" + std::to_string(server->port());
    }
    // The server goes first because its callback uses the state, and the folder goes last because
    // the database lies inside it.
    ~Fixture() {
        server.reset();
        state.reset();
        fs::remove_all(root);
    }
    // Cutting the origin off the base URL leaves the path prefix for the request line. `extra`
    // must be whole header lines, each ending in CRLF, because the CRLF after it closes the head.
    std::string request(const std::string& path, const std::string& extra = "") const {
        const std::string base = server->base_url();
        return "GET " + base.substr(server->origin().size()) + percent_encode_component(path) +
               " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
    }
};

// Built by the first benchmark that asks, while other threads wait for it to finish. Afterwards
// the benchmarks only read its members, so the threads share it without a lock.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SmallImages(benchmark::State& state) {
    Fixture& f = fixture();
    Connection c(f.server->port());
    std::vector<std::string> requests;
    for (const auto& p : f.images) requests.push_back(f.request(p));
    std::uint64_t bytes = 0;
    // Staggers the threads so that they don't ask for the same image in step: thread 0 starts at
    // image 0, thread 5 at image 35.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7;
    for (auto _ : state) {
        if (c.exchange(requests[i++ % requests.size()], bytes) != 200) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Wall time is used because the work is done largely on the server's side, which the client
// thread's CPU time would miss.
BENCHMARK(BM_SmallImages)->Threads(1)->Threads(6)->UseRealTime();

void BM_Revalidation(benchmark::State& state) {
    Fixture& f = fixture();
    Connection c(f.server->port());
    std::uint64_t bytes = 0;
    // The tag of every image, as the web view would hold it.
    std::vector<std::string> requests;
    for (const auto& p : f.images) {
        struct stat st {};
        stat(p.c_str(), &st);
        char tag[64];
        // Must match the server's own tag format exactly, quotes included, or the answer is not
        // 304 and the run aborts. The fields are hexadecimal size, seconds and nanoseconds, so
        // every 61,440-byte image has a tag starting with "f000-.
        std::snprintf(tag, sizeof tag, "\"%llx-%llx.%lx\"",
                      static_cast<unsigned long long>(st.st_size),
                      static_cast<unsigned long long>(st.st_mtim.tv_sec),
                      static_cast<unsigned long>(st.st_mtim.tv_nsec));
        requests.push_back(f.request(p, std::string("If-None-Match: ") + tag + "\r\n"));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        if (c.exchange(requests[i++ % requests.size()], bytes) != 304) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Revalidation)->Threads(1)->Threads(6)->UseRealTime();

// This is a high-water mark that never falls, in KiB on Linux.
long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_LargeVideoWhole(benchmark::State& state) {
    Fixture& f = fixture();
    Connection c(f.server->port());
    const std::string req = f.request(f.video);
    // Taken once the connection and request exist. Only memory above the highest point the process
    // had already reached shows as growth, so benchmarks run earlier can affect the figure.
    const long before = peak_rss_kib();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        if (c.exchange(req, bytes) != 200) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(peak_rss_kib() - before);
}
BENCHMARK(BM_LargeVideoWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeVideoSeeks(benchmark::State& state) {
    Fixture& f = fixture();
    Connection c(f.server->port());
    std::vector<std::string> requests;
    for (int i = 0; i < 64; ++i) {
        // Spreads 64 starts nearly 16 MiB apart. The range end is inclusive, hence the -1: request
        // 1 asks for bytes 16769023 to 17817598, exactly 1 MiB. The last range ends at 1057497024,
        // still inside the 1 GiB file, so no range is cut short.
        const std::uint64_t at = (static_cast<std::uint64_t>(i) * 16769023u) % (1u << 30);
        requests.push_back(f.request(f.video, "Range: bytes=" + std::to_string(at) + "-" +
                                                  std::to_string(at + (1 << 20) - 1) + "\r\n"));
    }
    std::uint64_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // A plain 200 would mean the range was ignored and the whole video sent, so only 206 is
        // accepted.
        if (c.exchange(requests[i++ % requests.size()], bytes) != 206) std::abort();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LargeVideoSeeks)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
