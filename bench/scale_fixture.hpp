#pragma once
// The generated library of the scale benchmark: 1,000,000 files in
// files/a0..a9/c00..c99 (1,000 files a folder) plus a separate 20,000-file
// tree, made once and kept under the build folder. A quarter of the files
// are web UI PNGs with generated prompts, a quarter ComfyUI PNGs, a quarter
// JPEGs with a web UI comment, and the rest NovelAI PNGs and text notes.
// Also: child processes timed with their peak memory, for the test host and
// the sqlite3 shell.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/parser/builders.hpp"
#include "common/json_writer.hpp"
#include "db_catalog.hpp"
#include "watcher_common.hpp"

extern char** environ;

namespace tessary::bench::scale {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

inline fs::path cache_dir() {
#ifdef TESSARY_BENCH_CACHE
    return fs::path(TESSARY_BENCH_CACHE);
#else
    return fs::temp_directory_path() / "tessary-bench-cache";
#endif
}

constexpr int kTop = 10;         // files/a0 .. a9
constexpr int kLeaves = 100;     // a*/c00 .. c99
constexpr int kPerFolder = 1000;
constexpr size_t kMillion = size_t(kTop) * kLeaves * kPerFolder;
constexpr int kSmallFolders = 20;  // small/s00 .. s19: 20,000 files

inline fs::path files_root() { return cache_dir() / "scale-files" / "files"; }
inline fs::path small_root() { return cache_dir() / "scale-files" / "small"; }
inline std::string top_folder(int a) { return (files_root() / ("a" + std::to_string(a))).string(); }

// The web UI parameters text of file `k`: a prompt of 30 to 80 words of the
// catalog benchmarks' vocabulary, so searches meet common and rare words.
inline std::string sdwebui_parameters(std::mt19937& rng, size_t k) {
    std::string t = words(rng, 30 + int(k % 51));
    t += "\nNegative prompt: " + words(rng, 8 + int(k % 13));
    t += "\nSteps: 28, Sampler: Euler a, CFG scale: 7, Seed: " + std::to_string(k * 7919) +
         ", Size: 832x1216, Model hash: 31e35c80fc, Model: sdxl_v" + std::to_string(k % 40);
    return t;
}

struct Sources {
    std::string comfy = fixture("comfyui/img2img_cropped.png");
    std::string jpg = fixture("sdwebui/automatic1111_cropped.jpg");
    std::string novelai = fixture("novelai/novelai1_cropped.png");
};

inline void write_one(const Sources& src, const std::string& dir, size_t k) {
    char name[64];
    std::string bytes;
    switch (k % 8) {
        case 0:
        case 4: {
            std::mt19937 rng(static_cast<unsigned>(k));
            bytes = testing::png_file({testing::png_text("parameters", sdwebui_parameters(rng, k))}, 832, 1216);
            std::snprintf(name, sizeof name, "%05zu-%zu.png", k % 100000, k * 2654435761u % 1000000007u);
            break;
        }
        case 1:
        case 5:
            bytes = src.comfy;
            std::snprintf(name, sizeof name, "ComfyUI_%07zu_.png", k);
            break;
        case 2:
        case 6:
            bytes = src.jpg;
            std::snprintf(name, sizeof name, "IMG_%07zu.jpg", k);
            break;
        case 3:
            bytes = src.novelai;
            std::snprintf(name, sizeof name, "nai_%07zu.png", k);
            break;
        default:
            bytes = "note " + std::to_string(k) + "\n";
            std::snprintf(name, sizeof name, "note_%07zu.txt", k);
            break;
    }
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

// Makes the two trees unless a finished set is there already.
inline void ensure_files() {
    const fs::path stamp = cache_dir() / "scale-files" / "complete-v1";
    if (fs::exists(stamp)) return;
    std::fprintf(stderr, "scale: generating %zu files under %s ...\n", kMillion + kSmallFolders * kPerFolder,
                 (cache_dir() / "scale-files").c_str());
    const auto t0 = Clock::now();
    std::error_code ec;
    fs::remove_all(cache_dir() / "scale-files", ec);
    std::vector<std::string> dirs;
    for (int a = 0; a < kTop; ++a)
        for (int c = 0; c < kLeaves; ++c) {
            char leaf[8];
            std::snprintf(leaf, sizeof leaf, "c%02d", c);
            dirs.push_back(top_folder(a) + "/" + leaf);
        }
    for (int s = 0; s < kSmallFolders; ++s) {
        char leaf[8];
        std::snprintf(leaf, sizeof leaf, "s%02d", s);
        dirs.push_back((small_root() / leaf).string());
    }
    for (const auto& d : dirs) fs::create_directories(d);
    const Sources src;
    tbb::parallel_for(size_t{0}, dirs.size(), [&](size_t d) {
        for (int i = 0; i < kPerFolder; ++i) write_one(src, dirs[d], d * kPerFolder + size_t(i));
    });
    std::FILE* f = std::fopen(stamp.c_str(), "w");
    if (f) std::fclose(f);
    std::fprintf(stderr, "scale: files ready in %.1f s\n", seconds_since(t0));
}

// A finished child process: its wall time, peak resident memory, output
// size, and for each request line the time from writing it (the first:
// from the spawn) to the end of its answer line.
struct ChildRun {
    double seconds = 0;
    std::vector<double> answer_seconds;
    long peak_kb = 0;
    size_t output_bytes = 0;
    int status = -1;
};

// The peak memory of a child is measured by a small copy of this program
// standing between: a child spawned straight from a large process is
// charged that process's memory when it replaces its image.
constexpr const char* kMeasureFlag = "--scale-measure-child";

// The in-between process: runs argv[2..], then writes the child's peak
// resident kilobytes to descriptor 3. Returns its exit code.
inline int measure_child_main(int argc, char** argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(3);
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    const std::string report = std::to_string(ru.ru_maxrss);
    [[maybe_unused]] ssize_t n = ::write(3, report.data(), report.size());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs argv and writes `requests` to its standard input one at a time,
// each once the previous one's answer line ({"id":N,... with N its place,
// counted from 1) has arrived; then closes the input and reads the output to
// the end. Without requests the input is closed at once.
inline ChildRun run_child(const std::vector<std::string>& target, const std::vector<std::string>& requests = {}) {
    ChildRun r;
    int in[2], out[2], report[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, report[1], 3);
    std::vector<std::string> argv_s = {"/proc/self/exe", kMeasureFlag};
    argv_s.insert(argv_s.end(), target.begin(), target.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(report[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(report[0]);
        return r;
    }
    size_t next = 0;  // the next request to write
    auto send_next = [&] {
        if (next == requests.size()) {
            ::close(in[1]);
            in[1] = -1;
            return;
        }
        std::string line = requests[next++] + "\n";
        for (size_t w = 0; w < line.size();) {
            const ssize_t n = ::write(in[1], line.data() + w, line.size() - w);
            if (n <= 0) break;
            w += size_t(n);
        }
    };
    auto sent_at = Clock::now();
    send_next();
    if (!requests.empty()) sent_at = t0;  // the first answer counts from the spawn
    std::vector<char> buf(1 << 20);
    std::string line_start;  // the first bytes of the current line
    bool at_line_start = true;
    for (;;) {
        const ssize_t n = ::read(out[0], buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char ch = buf[size_t(i)];
            if (at_line_start) line_start.clear();
            at_line_start = false;
            if (line_start.size() < 64) line_start.push_back(ch);
            if (ch != '\n') continue;
            at_line_start = true;
            const std::string want = "{\"id\":" + std::to_string(r.answer_seconds.size() + 1) + ",";
            if (r.answer_seconds.size() < next && line_start.compare(0, want.size(), want) == 0) {
                r.answer_seconds.push_back(seconds_since(sent_at));
                sent_at = Clock::now();
                send_next();
            }
        }
        r.output_bytes += size_t(n);
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    ::waitpid(pid, &r.status, 0);
    r.seconds = seconds_since(t0);
    char peak[32] = {};
    if (::read(report[0], peak, sizeof peak - 1) > 0) r.peak_kb = std::atol(peak);
    ::close(report[0]);
    return r;
}

inline ChildRun run_shell(const fs::path& db, const std::string& mode, const std::string& sql) {
    return run_child({"sqlite3", mode, "-readonly", db.string(), sql});
}

// A string as JSON text.
inline std::string json_text(const std::string& s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

// get_items' arguments for the whole catalog (or a search of it), newest first.
inline std::string all_items_filter(size_t limit, size_t offset, const std::string& query = {},
                             const std::string& sort = "date_desc") {
    return "{\"filter\":{\"query\":" + (query.empty() ? std::string("null") : json_text(query)) +
           ",\"folder_path\":null,\"media_type\":null,\"media_types\":null,\"extensions\":null,"
           "\"only_favorites\":false,\"only_with_metadata\":false,\"only_without_metadata\":false,"
           "\"sort_by\":" + json_text(sort) + ",\"limit\":" + std::to_string(limit) +
           ",\"offset\":" + std::to_string(offset) + "}}";
}

}  // namespace tessary::bench::scale
