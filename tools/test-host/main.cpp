// tessary-test-host: the real back end without a window, driven over
// standard input and output so the whole command surface can be tested from
// a script.
//
//   tessary-test-host [--data-dir DIR]
//
// Input, one JSON object a line: {"id":N,"cmd":"name","args":VALUE} or
// {"id":N,"cmd":"name","bytes":"BASE64"}. Output, one line each, flushed at
// once and in the order the back end produced them: {"id":N,"ok":RESULT},
// {"id":N,"err":"TEXT"}, {"event":"NAME","payload":PAYLOAD}. At end of input
// the host waits for the commands in flight, does what closing the window
// does, and exits 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/data_dir.hpp"
#include "commands/dispatcher.hpp"
#include "commands/shell_services.hpp"
#include "commands/startup.hpp"
#include "commands/task_pool.hpp"
#include "common/json_read.hpp"
#include "common/json_writer.hpp"
#include "host_lines.hpp"
#include "watcher/channel.hpp"

namespace {

using namespace tessary;

// Events travel through the same queue as the answers, so a command's
// progress events come out before its answer and in emit order. No window,
// no clipboard; the data folder is --data-dir when given.
class HostHandle final : public AppHandle, public ShellServices {
public:
    HostHandle(Channel<host::OutputLine>& out, std::optional<std::filesystem::path> data_dir)
        : out_(out), data_dir_(std::move(data_dir)) {}
    Result<void> emit(std::string_view event, std::string payload_json) override {
        out_.send(host::event_line(event, std::move(payload_json)));
        return {};
    }
    const ShellServices* shell() const override { return this; }
    std::filesystem::path data_folder() const override {
        return data_dir_ ? created_data_folder(*data_dir_) : ShellServices::data_folder();
    }
    // A relaunched host keeps the data folder; it reads no input (the spawn
    // gives it /dev/null), so it ends at once.
    RelaunchHooks relaunch_hooks() const override {
        RelaunchHooks hooks = default_relaunch_hooks();
        if (data_dir_) hooks.arguments = {"--data-dir", data_dir_->string()};
        return hooks;
    }

private:
    Channel<host::OutputLine>& out_;
    const std::optional<std::filesystem::path> data_dir_;
};

void write_lines(Channel<host::OutputLine>& out) {
    while (auto line = out.receive()) {
        for (std::string_view piece : {std::string_view(line->head), std::string_view(line->body), line->tail})
            if (!piece.empty()) std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

int usage() {
    std::fputs("usage: tessary-test-host [--data-dir DIR]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> data_dir_arg;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--data-dir" && i + 1 < argc) {
            data_dir_arg = argv[++i];
        } else {
            return usage();
        }
    }
    Channel<host::OutputLine> out;
    auto app = std::make_shared<HostHandle>(out, std::move(data_dir_arg));

    auto started = start_app_state(app->data_folder());
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    AppStatePtr state = std::move(started).value();

    std::thread writer([&out] { write_lines(out); });
    TaskPool pool;
    Dispatcher dispatcher(state, app, pool);
    // No window: the set-up hook only starts the folder watcher.
    setup_app(nullptr, app->data_folder(), state, app);

    host::LineReader reader(STDIN_FILENO);
    std::string line;
    while (reader.next(line)) {
        auto request = host::parse_request(line);
        if (!request) {
            out.send(host::bad_request_line());
            continue;
        }
        CommandCall call;
        call.name = std::move(request->cmd);
        call.args = std::move(request->args);
        call.answer = [&out, id = std::move(request->id_json)](CommandAnswer a) {
            out.send(host::answer_line(id, std::move(a)));
        };
        dispatcher.dispatch(std::move(call));
    }

    pool.wait_idle();
    close_app(state, {});
    out.close();
    writer.join();
    std::fflush(stdout);
    // Like a window close: end at once, without running destructors while
    // watcher threads may still run.
    std::_Exit(0);
}
