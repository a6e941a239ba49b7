#pragma once
// The command dispatcher: one entry for every call from the page. A call
// carries the command name, its arguments (a JSON value or a raw byte body)
// and the sink that receives its one answer. The name is matched exactly;
// every command but relaunch_app runs as a task on the pool, and its
// arguments are read there, never on the caller's thread.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/app_state.hpp"
#include "common/app_handle.hpp"
#include "common/json_read.hpp"
#include "common/result.hpp"

namespace tessary {

class TaskPool;

// A raw byte body in place of JSON arguments.
struct RawBytes {
    std::string bytes;
};

using CallArgs = std::variant<Json, RawBytes>;

// The one answer of a call: a success carries the compact JSON result text,
// a failure the error text (sent to the page as a JSON string).
struct CommandAnswer {
    bool ok = false;
    std::string text;
};

using AnswerSink = std::function<void(CommandAnswer)>;

struct CommandCall {
    std::string name;
    CallArgs args = Json::object();
    AnswerSink answer;
};

// What a command body sees: its arguments through the readers, the managed
// state and the application handle. Each reader's error is the whole text
// the page receives, frame included.
class CommandContext {
public:
    CommandContext(std::string_view command, const CallArgs& args, AppStatePtr state, AppHandlePtr app)
        : command_(command), args_(args), state_(std::move(state)), app_(std::move(app)) {}

    std::string_view command() const { return command_; }

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;

    // A record read by `read` from the value under `key`. A value that is
    // neither an object nor an array fails with "invalid type: ..., expected
    // {expecting}"; `read` returns the bare detail text of its own rules.
    template <class T, class Reader>
    Result<T> record(std::string_view key, std::string_view expecting, Reader&& read) const {
        TESSARY_TRY(v, record_value(key, expecting));
        Result<T> r = read(*v);
        if (!r) return make_error(invalid_args_text(key, r.error()));
        return r;
    }

    // The managed AppState; "state not managed ..." when none is.
    Result<AppStatePtr> state() const;
    // Always available.
    const AppHandlePtr& app() const { return app_; }

    // "invalid args `{key}` for command `{command}`: {detail}"
    std::string invalid_args_text(std::string_view key, std::string_view detail) const;

private:
    // The value under `key` for a required key; the error is framed.
    Result<const Json*> required_value(std::string_view key) const;
    // nullptr for a missing key or null; the error is framed.
    Result<const Json*> optional_value(std::string_view key) const;
    Result<const Json*> record_value(std::string_view key, std::string_view expecting) const;
    Error bytes_payload_error(std::string_view key) const;

    std::string_view command_;
    const CallArgs& args_;
    AppStatePtr state_;
    AppHandlePtr app_;
};

// A command body: arguments already available through the context; the
// result is the compact JSON text of the answer ("null" for no result).
using CommandBody = Result<std::string> (*)(CommandContext&);

enum class RunsOn { task, caller_thread };

struct CommandEntry {
    std::string_view name;
    CommandBody body;  // nullptr while the command is not built
    RunsOn runs_on;
};

// Every command name and its body (command_table.cpp).
std::span<const CommandEntry> command_table();

// Entries grouped by name length: a lookup compares only the names of the
// same length, byte for byte, and allocates nothing. A name whose body is
// not built counts as no match.
class CommandIndex {
public:
    explicit CommandIndex(std::span<const CommandEntry> table);
    const CommandEntry* find(std::string_view name) const;

private:
    static constexpr size_t kMaxLen = 40;
    std::array<std::vector<const CommandEntry*>, kMaxLen + 1> by_length_;
};

// The entry of command_table() for exactly this name, or nullptr.
const CommandEntry* find_command(std::string_view name);

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

class Dispatcher {
public:
    // `state` may be null (then every command that reads it fails with the
    // "state not managed" text).
    Dispatcher(AppStatePtr state, AppHandlePtr app, TaskPool& pool)
        : state_(std::move(state)), app_(std::move(app)), pool_(pool) {}

    // Returns false and leaves the call untouched when no command has this
    // name; otherwise takes the call, starts it and returns true.
    bool invoke_handler(CommandCall& call);

    // What the shell does with a call: invoke_handler, and "Command {} not
    // found" for a name it does not handle.
    void dispatch(CommandCall call);

    // Runs one call's body synchronously on this thread and answers it.
    static void run_call(const CommandEntry& entry, CommandCall& call, const AppStatePtr& state,
                         const AppHandlePtr& app);

private:
    AppStatePtr state_;
    AppHandlePtr app_;
    TaskPool& pool_;
};

}  // namespace tessary
