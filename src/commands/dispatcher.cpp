/*
 * Turns a named call into an answer. The name is looked up in an index over the command table, and
 * the body then runs either at once on the caller's thread or in a pool task that owns the call.
 * The body reads its arguments through the context, whose readers frame a failure as the full text
 * for the page. The outcome, a thrown exception included, goes to the call's sink.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <vector>

#include "commands/task_pool.hpp"
#include "common/json_errors.hpp"

namespace tessary {

namespace {

// Sums the lengths first, so the appends need no further allocation.
std::string concat(std::initializer_list<std::string_view> parts) {
    size_t n = 0;
    for (auto p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (auto p : parts) out.append(p);
    return out;
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
    return concat({"Command ", name, " not found"});
}

std::string CommandContext::invalid_args_text(std::string_view key, std::string_view detail) const {
    return concat({"invalid args `", key, "` for command `", command_, "`: ", detail});
}

Error CommandContext::bytes_payload_error(std::string_view key) const {
    return make_error(invalid_args_text(key, concat({"command ", command_, " expected a value for key ", key,
                                                     " but the IPC call used a bytes payload"})));
}

// The pointer leads into the call's own arguments and is good only while they live. A null under
// the key still counts as present, so the typed readers reject it by type; arguments that are not
// an object give the missing key error.
Result<const Json*> CommandContext::required_value(std::string_view key) const {
    if (std::holds_alternative<RawBytes>(args_)) return bytes_payload_error(key);
    const Json& args = std::get<Json>(args_);
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) return &*it;
    }
    return make_error(
        invalid_args_text(key, concat({"command ", command_, " missing required key ", key})));
}

// Arguments that are not an object count as having no keys, but a raw byte body is still an error,
// even for an optional key.
Result<const Json*> CommandContext::optional_value(std::string_view key) const {
    if (std::holds_alternative<RawBytes>(args_)) return bytes_payload_error(key);
    const Json& args = std::get<Json>(args_);
    if (!args.is_object()) return static_cast<const Json*>(nullptr);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return static_cast<const Json*>(nullptr);
    return &*it;
}

Result<const Json*> CommandContext::record_value(std::string_view key, std::string_view expecting) const {
    auto v = required_value(key);
    if (!v) return v;
    const Json& value = *v.value();
    if (!value.is_object() && !value.is_array())
        return make_error(invalid_args_text(key, invalid_type_text(value, expecting)));
    return v;
}

Result<std::string> CommandContext::text(std::string_view key) const {
    TESSARY_TRY(v, required_value(key));
    if (!v->is_string()) return make_error(invalid_args_text(key, invalid_type_text(*v, "a string")));
    return v->get<std::string>();
}

// Three outcomes: an error for a wrong type, an empty optional for a missing key or null, and
// otherwise the text, which may be empty.
Result<std::optional<std::string>> CommandContext::optional_text(std::string_view key) const {
    TESSARY_TRY(v, optional_value(key));
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return make_error(invalid_args_text(key, invalid_type_text(*v, "a string")));
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> CommandContext::boolean(std::string_view key) const {
    TESSARY_TRY(v, required_value(key));
    if (!v->is_boolean()) return make_error(invalid_args_text(key, invalid_type_text(*v, "a boolean")));
    return v->get<bool>();
}

Result<std::optional<bool>> CommandContext::optional_boolean(std::string_view key) const {
    TESSARY_TRY(v, optional_value(key));
    if (!v) return std::optional<bool>();
    if (!v->is_boolean()) return make_error(invalid_args_text(key, invalid_type_text(*v, "a boolean")));
    return std::optional<bool>(v->get<bool>());
}

Result<AppStatePtr> CommandContext::state() const {
    if (!state_)
        return make_error(concat({"state not managed for field `state` on command `", command_,
                                  "`. You must call `.manage()` before using this command"}));
    return state_;
}

// Keeps pointers to the entries, so the table must outlive the index. A name longer than kMaxLen
// is left out and can't be found; raise the limit before adding one.
CommandIndex::CommandIndex(std::span<const CommandEntry> table) {
    for (const auto& e : table)
        if (e.name.size() <= kMaxLen) by_length_[e.name.size()].push_back(&e);
}

const CommandEntry* CommandIndex::find(std::string_view name) const {
    // Guards the array index below: 40 is the last valid slot, so a name of 41 bytes stops here.
    if (name.size() > kMaxLen) return nullptr;
    for (const CommandEntry* e : by_length_[name.size()])
        if (e->name == name) return e->body ? e : nullptr;
    return nullptr;
}

const CommandEntry* find_command(std::string_view name) {
    // Built on the first lookup; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const CommandIndex index(command_table());
    return index.find(name);
}

void Dispatcher::run_call(const CommandEntry& entry, CommandCall& call, const AppStatePtr& state,
                          const AppHandlePtr& app) {
    CommandAnswer answer;
    try {
        CommandContext ctx(entry.name, call.args, state, app);
        Result<std::string> r = entry.body(ctx);
        answer.ok = r.ok();
        // Moved, not copied: an answer can be tens of megabytes.
        if (r.ok()) answer.text = std::move(r).value();
        else answer.text = r.error();
    } catch (const std::exception& e) {
        // An exception becomes a failed answer, so it neither leaves the pool task nor leaves the
        // page waiting.
        answer = CommandAnswer{false, e.what()};
    } catch (...) {
        answer = CommandAnswer{false, "command failed"};
    }
    // Outside the first try block, so that a sink that throws is not called a second time with an
    // error answer.
    if (call.answer) {
        try {
            call.answer(std::move(answer));
        } catch (...) {
            // The caller has gone; nothing more can be told.
        }
    }
}

bool Dispatcher::invoke_handler(CommandCall& call) {
    const CommandEntry* entry = find_command(call.name);
    if (!entry) return false;
    if (entry->runs_on == RunsOn::caller_thread) {
        run_call(*entry, call, state_, app_);
        return true;
    }
    // Moved only after the lookup has succeeded: dispatch still needs the name and the sink when
    // this returns false.
    auto owned = std::make_shared<CommandCall>(std::move(call));
    // The task holds its own shared handles to the state and the application and does not refer to
    // the dispatcher; the entry pointer leads into the static table.
    pool_.post([entry, owned, state = state_, app = app_] { run_call(*entry, *owned, state, app); });
    return true;
}

void Dispatcher::dispatch(CommandCall call) {
    if (invoke_handler(call)) return;
    if (call.answer) call.answer(CommandAnswer{false, command_not_found_text(call.name)});
}

}  // namespace tessary
