// End-to-end runs of tessary-test-host: spawn it on a temporary data folder,
// write request lines, read answer lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_fixture.hpp"
#include "common/json_read.hpp"
#include "db/database.hpp"
#include "watcher/host_process.hpp"

// Starts the host as a separate process and judges it from outside: by exit code, the lines on
// standard output, the text on standard error and the files left in its data folder. All tests but
// the last go through run_host, which sends the whole input, closes it, reads both outputs to
// their end and only then reaps the process. Where several requests are sent, by_id looks answers
// up by request id, so their order does not matter. The last test talks to a live process and uses
// HostProcess instead. A test that needs a data folder makes its own temporary one, so no catalog
// is shared.
extern char** environ;

namespace tessary {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

struct HostRun {
    // Stays -1 when the host could not be spawned. A host killed by a signal gives 128 plus the
    // signal number, so SIGABRT (6) reads as 134.
    int exit_code = -1;
    // Standard output split at line ends, which are not kept. An empty line in the middle stays as
    // an empty string.
    std::vector<std::string> lines;
    std::string err;
};

// Runs the host with `input` on its standard input and collects what it
// writes until it exits.
HostRun run_host(const std::vector<std::string>& args, const std::string& input) {
    // In each pair, index 0 is the read end and index 1 the write end. O_CLOEXEC keeps the host
    // from inheriting these descriptors; the copies that dup2 puts at 0, 1 and 2 do not carry the
    // flag, so they survive the exec.
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> argv_s = {TESSARY_TEST_HOST};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argv_s, so they are taken only after its last insert,
    // which could have moved the strings.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than setting errno, which is why rc goes
    // into the failure message.
    const int rc = posix_spawn(&pid, TESSARY_TEST_HOST, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must let go of the host's ends. While it held a write end of out or err, the
    // reads in drain would never see the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    HostRun run;
    if (rc != 0) {
        ADD_FAILURE() << "spawn failed: " << rc;
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return run;
    }
    // Small inputs fit the pipe; write then close so the host sees the end.
    std::signal(SIGPIPE, SIG_IGN);
    size_t off = 0;
    // write may take only part of the input, so the loop goes on from off. With SIGPIPE ignored, a
    // host that exits early makes write fail and ends the loop instead of killing the test
    // program; the start-up failure tests rely on this.
    while (off < input.size()) {
        ssize_t n = write(in[1], input.data() + off, input.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    // Closing is the only sign to the host that no more requests come. It has to happen before the
    // reads below, which wait for the host to finish its output.
    close(in[1]);
    auto drain = [](int fd) {
        std::string s;
        char buf[65536];
        ssize_t n;
        // Reads until end of file and takes an interrupted read (EINTR) as a reason to try again;
        // other errors end the loop with what was read so far.
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) s.append(buf, static_cast<size_t>(n));
        close(fd);
        return s;
    };
    std::string text = drain(out[0]);
    run.err = drain(err[0]);
    int status = 0;
    // Both outputs are at their end by now, so this wait comes after the reads: a host blocked on
    // a full pipe could not exit.
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line without a line end still counts. For "a\nb" the lines are "a" and "b"; "a\n"
        // gives just "a", because start then equals the text size.
        if (nl == std::string::npos) nl = text.size();
        run.lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return run;
}

// The answer line of each id.
std::map<std::string, std::string> by_id(const std::vector<std::string>& lines) {
    // Keys are the JSON text of the id, so the number 1 is found under "1" and a null id under
    // "null". Lines that do not parse or have no id are left out, and a repeated id keeps its last
    // line, so tests that care about repeats also count run.lines.
    std::map<std::string, std::string> out;
    for (const auto& l : lines) {
        auto j = parse_json(l);
        if (j && j->contains("id")) out[j->at("id").dump()] = l;
    }
    return out;
}

TEST(TestHost, AnswersRequestsAndRejectsBadLines) {
    TempFolder tmp;
    // Eleven lines, the empty one included. A line whose id cannot be used, or whose bytes do not
    // decode, is refused as a whole and answered with a null id, even where a number was given, as
    // with id 5. A well-formed line with a wrong command or argument keeps its id in the error.
    const std::string input =
        R"({"id":1,"cmd":"get_watched_folders"})"
        "\n"
        R"({"id":2,"cmd":"get_items ","args":{}})"
        "\n"
        "not json\n"
        R"({"cmd":"get_watched_folders"})"
        "\n"
        R"({"id":"3","cmd":"get_watched_folders"})"
        "\n"
        R"({"id":4,"cmd":"toggle_favorite","bytes":"aGVsbG8="})"
        "\n"
        R"({"id":5,"cmd":"toggle_favorite","bytes":"***"})"
        "\n"
        R"({"id":6,"cmd":"get_extension_counts","args":{"folderPath":3}})"
        "\n"
        R"({"id":7,"cmd":"get_subfolders","args":null})"
        "\n"
        "\n"
        R"({"id":8,"cmd":"clear_database"})";  // the last line needs no line end
    HostRun run = run_host({"--data-dir", (tmp.path() / "d").string()}, input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto answers = by_id(run.lines);
    EXPECT_EQ(answers["1"], R"({"id":1,"ok":[]})");
    // The blank after the command name is kept in the message, which shows that names are matched
    // exactly and not trimmed.
    EXPECT_EQ(answers["2"], R"({"id":2,"err":"Command get_items  not found"})");
    EXPECT_EQ(answers["4"],
              R"({"id":4,"err":"invalid args `id` for command `toggle_favorite`: command toggle_favorite )"
              R"(expected a value for key id but the IPC call used a bytes payload"})");
    EXPECT_EQ(answers["6"],
              R"({"id":6,"err":"invalid args `folderPath` for command `get_extension_counts`: invalid type: )"
              R"(integer `3`, expected a string"})");
    EXPECT_EQ(answers["7"], R"({"id":7,"ok":[]})");
    EXPECT_EQ(answers["8"], R"({"id":8,"ok":null})");
    int bad = 0;
    for (const auto& l : run.lines) bad += l == R"({"id":null,"err":"bad request line"})";
    EXPECT_EQ(bad, 5);  // not JSON, no id, a text id, bad base64, the empty line
    // Six answers with an id (1, 2, 4, 6, 7, 8) and five refusals: each input line gets exactly
    // one answer.
    EXPECT_EQ(run.lines.size(), 11u);
    EXPECT_TRUE(fs::exists(tmp.path() / "d" / "tessary.db"));
}

TEST(TestHost, EmbedsResultsVerbatimAndCheckpointsAtTheEnd) {
    TempFolder tmp;
    {
        // The inner block closes this connection before the host opens the same catalog, so the
        // row is stored and no second connection keeps the log alive.
        auto db = open_database(tmp.path());
        ASSERT_TRUE(db) << db.error();
        MediaItem m = test::make_item("/m", "a.png", MediaType::Image, 0, 0);
        m.id = "abc";
        m.has_metadata = true;
        GenerationMetadata meta;
        meta.tool_type = "comfyui";
        // The float values check number formatting too: 7.0f must come out as 7.0, not 7, and 0.8f
        // as 0.8, not with the digits of its double value.
        meta.cfg_scale = 7.0f;
        meta.loras = {{"x", 0.8f}};
        m.metadata = meta;
        ASSERT_TRUE(db.value()->upsert_items_batch({m}));
    }
    std::string input;
    for (int i = 0; i < 40; ++i)
        input += R"({"id":)" + std::to_string(i) + R"(,"cmd":"get_item_metadata","args":{"id":"abc"}})" + "\n";
    input += R"({"id":100,"cmd":"toggle_favorite","args":{"id":"abc","isFavorite":true}})";
    HostRun run = run_host({"--data-dir", tmp.path().string()}, input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto answers = by_id(run.lines);
    ASSERT_EQ(answers.size(), 41u);  // every call answered once, in any order
    // by_id would hide a second answer to the same id, so the raw line count is checked as well.
    EXPECT_EQ(run.lines.size(), 41u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(answers[std::to_string(i)],
                  R"({"id":)" + std::to_string(i) +
                      R"(,"ok":{"tool_type":"comfyui","positive_prompt":null,"negative_prompt":null,)"
                      R"("model_name":null,"loras":[{"name":"x","weight":0.8}],"seed":null,"steps":null,)"
                      R"("sampler":null,"cfg_scale":7.0,"raw_workflow_json":null,"raw_parameters_text":null,)"
                      R"("tags":[]}})");
    EXPECT_EQ(answers["100"], R"({"id":100,"ok":null})");
    // closing checkpointed the log back to nothing
    std::error_code ec;
    // The log may be gone or be empty. When it is gone, file_size sets ec, and that passes too.
    auto wal = fs::file_size(tmp.path() / "tessary.db-wal", ec);
    EXPECT_TRUE(ec || wal == 0) << wal;
}

TEST(TestHost, EventsComeInEmitOrderBeforeTheAnswer) {
    TempFolder tmp;
    fs::create_directories(tmp.path() / "media" / "sub");
    for (const char* f : {"a.png", "b.txt", "sub/c.mp3"}) std::ofstream(tmp.path() / "media" / f) << "data";
    const std::string folder = (tmp.path() / "media").string();
    // The scan is the last line: end of input comes while it still runs, and
    // the host must wait for it.
    HostRun run = run_host({"--data-dir", (tmp.path() / "d").string()},
                           R"({"id":1,"cmd":"scan_folder","args":{"folderPath":")" + folder + "\"}}\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines.back(), R"({"id":1,"ok":3})");
    std::vector<Json> events;
    // Each line but the last must be a progress event, so an event written after the answer would
    // fail here or at the check of the last line.
    for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
        auto j = parse_json(run.lines[i]);
        ASSERT_TRUE(j && j->value("event", "") == "scan-progress") << run.lines[i];
        events.push_back(j->at("payload"));
    }
    EXPECT_EQ(events.back(), Json::parse(R"({"current":3,"total":3,"current_file":"完了"})"));
    // Counts may repeat from one event to the next but must not go back.
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].at("current").get<int>(), events[i].at("current").get<int>());
}

TEST(TestHost, SettingsAndPerfLogLiveInTheDataDirFolder) {
    TempFolder tmp;
    const fs::path data = tmp.path() / "d";
    fs::create_directories(data);
    std::ofstream(data / "perf.jsonl") << "{}\n";
    HostRun run = run_host({"--data-dir", data.string()},
                           R"({"id":1,"cmd":"get_perf_log_content"})"
                           "\n"
                           R"({"id":2,"cmd":"save_app_settings","args":{"settings":{"is_sidebar_open":true,)"
                           R"("layout_mode":"grid","grid_size":"small","sort_by":"name_asc"}}})");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto answers = by_id(run.lines);
    // The file holds a real line end; in the answer it is the escape \n inside a JSON string, so
    // the answer still fits on one line.
    EXPECT_EQ(answers["1"], R"({"id":1,"ok":"{}\n"})");
    EXPECT_EQ(answers["2"], R"({"id":2,"ok":null})");
    EXPECT_TRUE(fs::is_regular_file(data / "settings.json"));
}

TEST(TestHost, CatalogThatCannotOpenStopsStartUp) {
    TempFolder tmp;
    std::ofstream(tmp.path() / "file") << "x";
    // The data folder given is a regular file, so no catalog can be made below it.
    HostRun run = run_host({"--data-dir", (tmp.path() / "file").string()}, R"({"id":1,"cmd":"get_watched_folders"})");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(run.lines.empty());
    // rfind from position 0 matches only at the start, so the message must be the first thing on
    // standard error.
    EXPECT_EQ(run.err.rfind("Failed to initialize database: ", 0), 0u) << run.err;
}

TEST(TestHost, RejectsUnknownOptions) {
    // A shortened --data is not taken for --data-dir.
    HostRun run = run_host({"--data"}, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("usage"), std::string::npos);
}

TEST(TestHost, RelaunchKeepsTheDataFolderAndLeavesTheInputAlone) {
    TempFolder data;
    testing::HostProcess host(data.path().string());
    host.send(R"({"id":1,"cmd":"get_watched_folders"})");
    // Waiting for this answer makes sure the first instance is up and has its catalog open before
    // the files are removed.
    ASSERT_TRUE(host.read_until(R"({"id":1,"ok":[]})", std::chrono::seconds(10))) << host.output();
    // The new instance makes its catalog afresh, where --data-dir says.
    for (const char* name : {"tessary.db", "tessary.db-wal", "tessary.db-shm"}) fs::remove(data.path() / name);
    host.send(R"({"id":2,"cmd":"relaunch_app"})");
    // The old process must have ended before the next line is sent, or it could still read that
    // line itself.
    EXPECT_EQ(host.wait(), 0);
    // A line written after the old host is gone reaches nobody.
    host.try_send(R"({"id":9,"cmd":"get_watched_folders"})");
    host.close_input();
    ASSERT_TRUE(host.read_until("", std::chrono::seconds(10))) << "the new instance still reads: " << host.output();
    EXPECT_EQ(host.output().find(R"("id":9)"), std::string::npos) << host.output();
    // The relaunch request gets no answer line from either instance.
    EXPECT_EQ(host.output().find(R"("id":2)"), std::string::npos) << host.output();
    EXPECT_TRUE(fs::exists(data.path() / "tessary.db"));
}

}  // namespace
}  // namespace tessary
