// The argument readers' error texts, name matching and the task pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/task_pool.hpp"

namespace tessary {
namespace {

Json j(const char* text) { return Json::parse(text); }

// One value for each argument reader of CommandContext, so that a single table can drive them all
// through read_one.
enum class Kind { text, opt_text, boolean, opt_boolean, record };

// Runs one reader and returns its error text, or "ok:<value>" on success.
std::string read_one(Kind kind, const CallArgs& args, const char* key = "k") {
    // The context gets null for the state, as the readers work from the command name and the
    // arguments alone.
    CommandContext ctx("cmd_x", args, nullptr, nullptr);
    // Turns any reader's result into text. The formatter runs only on success, and its result is
    // wrapped in std::string because some formatters return a plain character pointer.
    auto show = [](auto&& r, auto&& fmt) -> std::string {
        if (!r) return r.error();
        return "ok:" + std::string(fmt(r.value()));
    };
    switch (kind) {
        case Kind::text: return show(ctx.text(key), [](const std::string& s) { return s; });
        case Kind::opt_text:
            return show(ctx.optional_text(key),
                        [](const std::optional<std::string>& s) { return s ? *s : "absent"; });
        case Kind::boolean: return show(ctx.boolean(key), [](bool b) { return b ? "true" : "false"; });
        case Kind::opt_boolean:
            return show(ctx.optional_boolean(key), [](const std::optional<bool>& b) {
                return b ? (*b ? "true" : "false") : "absent";
            });
        case Kind::record: {
            // A small reader with one rule of its own: an object needs sort_by, and anything else
            // gives its size. It shows which values reach the callback: the array [1,2,3] does and
            // gives 3, while a string or a boolean is refused before it.
            auto r = ctx.record<int>(key, "struct SearchFilter", [](const Json& v) -> Result<int> {
                if (v.is_object() && !v.contains("sort_by")) return make_error("missing field `sort_by`");
                return static_cast<int>(v.size());
            });
            return show(r, [](int n) { return std::to_string(n); });
        }
    }
    return "";
}

// The two texts below are built from this one. Globals in one file are initialised in the order
// they are written, so it has to stay first.
const std::string kFrame = "invalid args `k` for command `cmd_x`: ";
const std::string kMissing = kFrame + "command cmd_x missing required key k";
const std::string kBytes = kFrame + "command cmd_x expected a value for key k but the IPC call used a bytes payload";

TEST(ArgumentReaders, ErrorTexts) {
    struct Case {
        Kind kind;
        CallArgs args;
        std::string want;
    };
    // The expected texts are compared whole, including the backquotes around numbers and booleans
    // and the escaped double quotes around strings. An empty string is a value and gives "ok:",
    // unlike an absent one, which gives "ok:absent".
    const Case cases[] = {
        // raw bytes fail every kind, optional ones too
        {Kind::text, RawBytes{"abc"}, kBytes},
        {Kind::opt_text, RawBytes{""}, kBytes},
        {Kind::boolean, RawBytes{"x"}, kBytes},
        {Kind::opt_boolean, RawBytes{"x"}, kBytes},
        {Kind::record, RawBytes{"x"}, kBytes},
        // missing key; arguments that are not an object count as missing
        {Kind::text, j(R"({"K":"case differs"})"), kMissing},
        {Kind::text, j("[\"x\"]"), kMissing},
        {Kind::text, j("null"), kMissing},
        {Kind::boolean, j("{}"), kMissing},
        {Kind::record, j(R"({"other":{}})"), kMissing},
        {Kind::opt_text, j("{}"), "ok:absent"},
        {Kind::opt_text, j("5"), "ok:absent"},
        {Kind::opt_boolean, j("{}"), "ok:absent"},
        // null: absent for optional kinds, a type error for required ones
        {Kind::opt_text, j(R"({"k":null})"), "ok:absent"},
        {Kind::opt_boolean, j(R"({"k":null})"), "ok:absent"},
        {Kind::text, j(R"({"k":null})"), kFrame + "invalid type: null, expected a string"},
        {Kind::boolean, j(R"({"k":null})"), kFrame + "invalid type: null, expected a boolean"},
        {Kind::record, j(R"({"k":null})"), kFrame + "invalid type: null, expected struct SearchFilter"},
        // wrong types, each description of what was found
        {Kind::text, j(R"({"k":3})"), kFrame + "invalid type: integer `3`, expected a string"},
        {Kind::opt_text, j(R"({"k":-7})"), kFrame + "invalid type: integer `-7`, expected a string"},
        {Kind::opt_text, j(R"({"k":1.5})"), kFrame + "invalid type: floating point `1.5`, expected a string"},
        {Kind::text, j(R"({"k":true})"), kFrame + "invalid type: boolean `true`, expected a string"},
        {Kind::text, j(R"({"k":[1]})"), kFrame + "invalid type: sequence, expected a string"},
        {Kind::text, j(R"({"k":{}})"), kFrame + "invalid type: map, expected a string"},
        {Kind::boolean, j(R"({"k":"yes"})"), kFrame + "invalid type: string \"yes\", expected a boolean"},
        {Kind::opt_boolean, j(R"({"k":"a\"b"})"),
         kFrame + "invalid type: string \"a\\\"b\", expected a boolean"},
        {Kind::opt_boolean, j(R"({"k":0})"), kFrame + "invalid type: integer `0`, expected a boolean"},
        {Kind::record, j(R"({"k":"x"})"), kFrame + "invalid type: string \"x\", expected struct SearchFilter"},
        {Kind::record, j(R"({"k":false})"), kFrame + "invalid type: boolean `false`, expected struct SearchFilter"},
        // the record's own detail gets the same frame
        {Kind::record, j(R"({"k":{"limit":1}})"), kFrame + "missing field `sort_by`"},
        // successes; extra keys are ignored
        {Kind::text, j(R"({"k":"v","extra":1})"), "ok:v"},
        {Kind::opt_text, j(R"({"k":""})"), "ok:"},
        {Kind::boolean, j(R"({"k":false})"), "ok:false"},
        {Kind::opt_boolean, j(R"({"k":true})"), "ok:true"},
        {Kind::record, j(R"({"k":[1,2,3]})"), "ok:3"},
    };
    for (const auto& c : cases) {
        // Arguments are either JSON or raw bytes, and std::get on the wrong alternative would
        // throw, so the kind is checked before the trace text is made.
        SCOPED_TRACE(std::holds_alternative<Json>(c.args) ? std::get<Json>(c.args).dump() : "bytes");
        EXPECT_EQ(read_one(c.kind, c.args), c.want);
    }
}

TEST(ArgumentReaders, StateNotManaged) {
    CallArgs args = Json::object();
    CommandContext ctx("get_items", args, nullptr, nullptr);
    // A missing state is reported as an error result that names the command, not as a null pointer
    // in a successful one.
    auto r = ctx.state();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "state not managed for field `state` on command `get_items`. You must call `.manage()` "
              "before using this command");
    auto state = std::make_shared<AppState>();
    CommandContext managed("get_items", args, state, nullptr);
    ASSERT_TRUE(managed.state());
    // The very same shared object comes back, not a copy, so commands work on common state.
    EXPECT_EQ(managed.state().value(), state);
}

TEST(CommandTable, AllNamesOnceAndOnlyRelaunchOnCallerThread) {
    const char* names[] = {
        "get_items", "get_item_metadata", "get_subfolders", "get_extension_counts", "get_watched_folders",
        "scan_folder", "quick_rescan", "rescan_all_folders", "rescan_unparsed_metadata",
        "cleanup_missing_items", "clear_database", "remove_watched_folder", "scan_temp_folder",
        "unwatch_temp_folder", "toggle_favorite", "delete_to_trash", "show_in_explorer",
        "open_file_with_default_app", "copy_file_to_clipboard", "read_text_content", "get_app_settings",
        "save_app_settings", "get_perf_log_content", "write_perf_log", "relaunch_app"};
    // A new command has to be added to this list as well, since the two sets must be equal at the
    // end: a missing name and an extra one both fail.
    std::set<std::string_view> want(std::begin(names), std::end(names));
    std::set<std::string_view> have;
    for (const auto& e : command_table()) {
        // insert reports false for a name seen before. The set comparison alone would not notice a
        // duplicate.
        EXPECT_TRUE(have.insert(e.name).second) << e.name;
        // Compares two conditions, so it fails both when relaunch_app runs as a task and when
        // another command runs on the caller's thread.
        EXPECT_EQ(e.runs_on == RunsOn::caller_thread, e.name == "relaunch_app") << e.name;
    }
    EXPECT_EQ(have, want);
}

// Collects answers from any thread.
struct Answers {
    // Guards got while pool threads may still add to it. The sink holds a pointer to this object,
    // so the object must outlive each call that was given one.
    std::mutex mutex;
    std::vector<CommandAnswer> got;
    AnswerSink sink() {
        return [this](CommandAnswer a) {
            std::lock_guard lock(mutex);
            got.push_back(std::move(a));
        };
    }
};

TEST(Dispatcher, NamesMatchExactly) {
    TaskPool pool(4);
    Dispatcher d(nullptr, nullptr, pool);
    Answers answers;
    // Near misses of real names: a space at the end, other case, one letter too few or too many,
    // an empty name and a very long one.
    for (const char* name : {"get_items ", "Get_items", "get_item", "", "get_itemsx", "GET_ITEMS",
                             "a_name_much_longer_than_any_command_in_the_table"}) {
        CommandCall call{name, Json::object(), answers.sink()};
        // For an unknown name invoke_handler returns false and sends no answer. The call is still
        // whole afterwards, so it can be passed on to dispatch, which answers it.
        EXPECT_FALSE(d.invoke_handler(call)) << name;
        EXPECT_EQ(call.name, name);  // an unhandled call is left to the caller
        d.dispatch(std::move(call));
    }
    pool.wait_idle();
    // Seven names give seven answers, which also shows that invoke_handler did not answer any of
    // them. After wait_idle nothing is added any more, so got is read without the mutex.
    ASSERT_EQ(answers.got.size(), 7u);
    EXPECT_FALSE(answers.got[0].ok);
    // The name is put into the text unchanged, so its own trailing space and the one before "not"
    // make two.
    EXPECT_EQ(answers.got[0].text, "Command get_items  not found");
    EXPECT_EQ(answers.got[2].text, "Command get_item not found");
    EXPECT_EQ(answers.got[3].text, "Command  not found");
}

// A body that ignores its context. The index test never runs it and needs just a function that is
// not null.
Result<std::string> answer_one(CommandContext&) { return std::string("1"); }

TEST(CommandIndex, MatchesWholeNamesOnlyAndSkipsUnbuiltBodies) {
    const CommandEntry table[] = {
        {"ab", answer_one, RunsOn::task},
        {"ba", answer_one, RunsOn::task},
        {"abc", nullptr, RunsOn::task},
        {"abd", answer_one, RunsOn::task},
    };
    // find returns pointers to the entries of this table, as the comparisons below show, so the
    // table has to live as long as the index is used.
    CommandIndex index(table);
    EXPECT_EQ(index.find("ab"), &table[0]);
    EXPECT_EQ(index.find("ba"), &table[1]);
    EXPECT_EQ(index.find("abd"), &table[3]);
    EXPECT_EQ(index.find("abc"), nullptr);  // not built yet: like an unknown name
    // Includes beginnings of real names, a real name with one more character, other case and the
    // empty text.
    for (const char* miss : {"a", "b", "AB", "ab ", "abcd", "", "bad"}) EXPECT_EQ(index.find(miss), nullptr) << miss;
    // A name far longer than any entry must simply miss.
    EXPECT_EQ(index.find(std::string(100, 'a')), nullptr);
}

TEST(TaskPool, RunsTasksConcurrentlyAndWaitsForThem) {
    TaskPool pool(4);
    EXPECT_EQ(pool.thread_count(), 4u);
    EXPECT_GE(TaskPool::default_thread_count(), 4u);
    // Four tasks that each wait for all four to have started: only a pool
    // that runs them at the same time gets past the barrier.
    std::atomic<int> started{0};
    // Counts the tasks that got past the barrier, apart from started, which counts those that
    // reached it.
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i)
        pool.post([&] {
            ++started;
            // The deadline keeps a pool with too few threads from hanging the test. With three
            // threads, the first task to give up still sees started at 3 and does not count, so
            // done ends below 4.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            if (started.load() == 4) ++done;
        });
    // Needed before done is read, and also because the tasks refer to the two local counters,
    // which must not go away while a task runs.
    pool.wait_idle();
    EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace tessary
