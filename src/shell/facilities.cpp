/*
 * Runs the platform commands a page may send, such as window operations, events, dialogs, file
 * drags and opening a URL. Facilities::run splits the key into a facility and a name and passes
 * the call to the matching helper, which checks the arguments and answers through `reply`. Quick
 * commands answer at once, while dialogs answer later from their callback. Work that must not run
 * inside the request's callback is posted to the main loop; it captures the window, the event hub
 * and the prepared answers by reference, so these must outlive the posted work.
 */
#include "shell/facilities.hpp"

#include <gtk/gtk.h>

#include "common/json_writer.hpp"
#include "platform/desktop.hpp"
#include "shell/capability.hpp"
#include "shell/dialogs.hpp"
#include "shell/drag_out.hpp"
#include "shell/events.hpp"
#include "shell/main_window.hpp"
#include "shell/ui_thread.hpp"

namespace tessary::shell {

namespace {

// The text of a success must already be JSON, whereas the text of a failure is a plain message.
CommandAnswer ok(std::string json) { return {true, std::move(json)}; }
CommandAnswer fail(std::string text) { return {false, std::move(text)}; }
CommandAnswer null_answer() { return ok("null"); }

std::string bool_json(bool b) { return b ? "true" : "false"; }

std::string string_json(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

// Arguments that are not an object count as having no members. The pointer leads into `args` and
// is valid only as long as `args` is; a member that holds JSON null is found and does not give a
// null pointer.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::string missing_text(std::string_view key, std::string_view field) {
    std::string out = "invalid args `";
    out += field;
    out += "` for command `";
    out += key;
    out += "`: missing or not of the expected type";
    return out;
}

// A member of the wrong type looks the same as a missing one, so a caller's value_or default
// covers both cases.
std::optional<std::string> text_member(const Json& args, std::string_view field) {
    const Json* v = member(args, field);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// The window queries and operations, all in physical pixels.
void run_window(std::string_view name, std::string_view key, MainWindow& w, const Reply& reply) {
    if (name == "minimize") {
        w.minimize();
        return reply(null_answer());
    }
    if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
        w.toggle_maximize();
        return reply(null_answer());
    }
    if (name == "close") {
        // Answered before the close is even posted, as no answer could be sent once the process
        // has ended.
        reply(null_answer());
        // From the main loop: the close ends the process.
        return post_to_ui([&w] { w.request_close(); });
    }
    if (name == "start_dragging") {
        w.start_dragging();
        return reply(null_answer());
    }
    // The three queries can fail, and then the error text becomes the answer.
    if (name == "is_maximized") {
        auto m = w.is_maximized();
        return reply(m ? ok(bool_json(m.value())) : fail(m.error()));
    }
    if (name == "outer_position") {
        auto p = w.outer_position();
        if (!p) return reply(fail(p.error()));
        return reply(ok("{\"x\":" + std::to_string(p->x) + ",\"y\":" + std::to_string(p->y) + "}"));
    }
    if (name == "inner_size") {
        auto s = w.inner_size();
        if (!s) return reply(fail(s.error()));
        return reply(
            ok("{\"width\":" + std::to_string(s->width) + ",\"height\":" + std::to_string(s->height) + "}"));
    }
    reply(fail(not_available_text(key)));
}

void run_event(std::string_view name, std::string_view key, const Json& args, EventHub& events,
               const Reply& reply) {
    // Needed by every command of this facility, so it is checked before the name is looked at;
    // even an unknown name without an event gets the argument error.
    auto event = text_member(args, "event");
    if (!event) return reply(fail(missing_text(key, "event")));
    if (name == "listen") return reply(ok(std::to_string(events.listen(std::move(*event)))));
    if (name == "emit") {
        // The page's own event, to every listener of the name, the same way
        // the back end's events travel.
        const Json* payload = member(args, "payload");
        // Written out compactly on one line. Bytes that are not valid UTF-8 are replaced, since
        // the default handler would throw on them. A missing payload is sent as null.
        std::string text = payload ? payload->dump(-1, ' ', false, Json::error_handler_t::replace) : "null";
        reply(null_answer());
        // The name and the payload text are moved into the task because the arguments may be gone
        // when it runs. Listeners are looked up at delivery, so one removed in the meantime gets
        // nothing.
        return post_to_ui([&events, name = std::move(*event), text = std::move(text)]() mutable {
            events.deliver(name, std::move(text));
        });
    }
    if (name == "unlisten") {
        const Json* id = member(args, "id");
        // The id must be readable as an unsigned 64-bit number, the type that listen hands out;
        // anything else is an argument error, while an unknown id is not.
        auto n = id ? json_as_u64(*id) : std::nullopt;
        if (!n) return reply(fail(missing_text(key, "id")));
        events.unlisten(*event, *n);
        return reply(null_answer());
    }
    reply(fail(not_available_text(key)));
}

void run_dialog(std::string_view name, std::string_view key, const Json& args, MainWindow& w,
                DialogAnswers& answers, const Reply& reply) {
    if (name == "open") {
        const Json* options = member(args, "options");
        // Stands in for missing options and needs a name of its own, because `o` is a reference
        // and must have something to refer to. With it, missing options fail the directory check
        // below instead of needing a case of their own.
        const Json empty = Json::object();
        const Json& o = options && options->is_object() ? *options : empty;
        const Json* dir = member(o, "directory");
        const Json* multiple = member(o, "multiple");
        // "directory" must be present and true, while "multiple" is refused only when it is true:
        // {"directory":true} passes, {"directory":true,"multiple":true} and {} do not.
        if (!dir || !dir->is_boolean() || !dir->get<bool>() || (multiple && multiple->is_boolean() && multiple->get<bool>()))
            return reply(fail("Command " + std::string(key) + ": only a single folder can be picked"));
        std::string title = text_member(o, "title").value_or("");
        // Shown from the main loop, never from inside the request's callback.
        return post_to_ui([&w, &answers, title = std::move(title), reply] {
            pick_folder(w.gtk_window(), title, answers, [reply](std::optional<std::string> path) {
                // A cancelled picker is a success with the value null, not a failure.
                reply(ok(path ? string_json(*path) : "null"));
            });
        });
    }
    if (name == "message") {
        auto message = text_member(args, "message");
        if (!message) return reply(fail(missing_text(key, "message")));
        // Left empty when absent, so that ask_question puts in its own default title.
        std::optional<std::string> title = text_member(args, "title");
        const std::string kind = text_member(args, "kind").value_or("");
        const std::string buttons = text_member(args, "buttons").value_or("Ok");
        const QuestionKind k = kind == "warning" ? QuestionKind::warning
                               : kind == "info"  ? QuestionKind::info
                                                 : QuestionKind::other;
        // Unknown button names fall back to a single OK button: "YesNoCancel" shows just OK. An
        // unknown kind is likewise accepted, as `other`.
        const QuestionButtons b = buttons == "OkCancel" ? QuestionButtons::ok_cancel
                                  : buttons == "YesNo"  ? QuestionButtons::yes_no
                                                        : QuestionButtons::ok;
        // Everything read from the arguments is moved or copied into the task, which runs after
        // this call has returned.
        return post_to_ui([&w, &answers, message = std::move(*message), title = std::move(title), k, b, reply] {
            ask_question(w.gtk_window(), message, title, k, b, answers,
                         [reply](bool yes) { reply(ok(bool_json(yes))); });
        });
    }
    reply(fail(not_available_text(key)));
}

void run_drag(std::string_view key, const Json& args, MainWindow& w, DragOut& drag, const Reply& reply) {
    const Json* item = member(args, "item");
    // An empty array passes this check; the drag then reports success without starting.
    if (!item || !item->is_array()) return reply(fail(missing_text(key, "item")));
    std::vector<std::string> paths;
    for (const Json& p : *item) {
        // One entry that is not a string refuses the whole list, so a drag never carries only part
        // of the files asked for.
        if (!p.is_string()) return reply(fail(missing_text(key, "item")));
        paths.push_back(p.get<std::string>());
    }
    DragMode mode = DragMode::copy;
    // The mode is copy unless the options say exactly "move"; an unknown mode is not an error.
    if (const Json* o = member(args, "options"); o && o->is_object())
        if (text_member(*o, "mode").value_or("copy") == "move") mode = DragMode::move;
    // Called directly rather than posted, because the drag depends on the press and on the button
    // still being held at this moment.
    auto r = drag.start(paths, mode, w.last_press(), w.left_button_held());
    reply(r ? null_answer() : fail(r.error()));
}

}  // namespace

std::string not_available_text(std::string_view key) {
    std::string out = "Command ";
    out += key;
    out += " is not available";
    return out;
}

Result<void> open_url_externally(std::string_view url) {
    const std::string u(url);
    // The pattern check comes before the launch, so a refused URL never reaches the desktop. The
    // check and the launch get the same string.
    if (!opener_allows(u)) return make_error("Not allowed to open url " + u);
    return platform::launch_default_for_uri(u);
}

// `key` must begin with "plugin:": the seven characters are cut off without being compared. Each
// path either calls `reply` or passes it on to a dialog's callback.
void Facilities::run(std::string_view key, const Json& args, Reply reply) {
    // "plugin:" facility "|" name
    const std::string_view rest = key.substr(7);
    // "plugin:dialog|open" gives the facility "dialog" and the name "open". Without a bar the
    // whole rest is the facility and the name is empty, which matches no command and ends in a
    // failure answer.
    const size_t bar = rest.find('|');
    const std::string_view facility = rest.substr(0, bar);
    const std::string_view name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    if (facility == "window") return run_window(name, key, window, reply);
    if (facility == "event") return run_event(name, key, args, events, reply);
    if (facility == "dialog") return run_dialog(name, key, args, window, answers, reply);
    if (facility == "drag" && name == "start_drag") return run_drag(key, args, window, drag, reply);
    if (facility == "opener" && name == "open_url") {
        auto url = text_member(args, "url");
        if (!url) return reply(fail(missing_text(key, "url")));
        auto r = open_url_externally(*url);
        return reply(r ? null_answer() : fail(r.error()));
    }
    // Reached for an unknown facility, and for "drag" or "opener" with a name other than their
    // single command.
    reply(fail(not_available_text(key)));
}

}  // namespace tessary::shell
