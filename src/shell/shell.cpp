/*
 * Sets up the WebKit context, view and main window, and answers the requests the page makes
 * through the app scheme. on_scheme_request sends paths under the command prefix to handle_ipc,
 * which checks the caller, reads the JSON arguments and runs the command on the window side or
 * through the dispatcher; other paths go to the serve_page option. Answers leave through
 * finish_scheme_request, which gives back the reference on_scheme_request took, so a request must
 * be finished exactly once, on the UI thread. In the other direction, ShellHandle::emit posts
 * events to the UI thread, where deliver_event passes them to the page's event hub. Events and
 * window-side commands need create_main_window to have run.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "commands/data_dir.hpp"
#include "commands/shell_services.hpp"
#include "common/json_writer.hpp"
#include "shell/assets.hpp"
#include "shell/capability.hpp"
#include "shell/dialogs.hpp"
#include "shell/drag_out.hpp"
#include "shell/events.hpp"
#include "shell/facilities.hpp"
#include "shell/gtk_clipboard.hpp"
#include "shell/main_window.hpp"
#include "shell/request_body.hpp"
#include "shell/ui_thread.hpp"

namespace tessary::shell {

namespace {

// Names the profile folder under both the user's data and cache directories; with another value
// the web view would start from an empty profile.
constexpr const char* kIdentifier = "com.tessary.app";
// What the web process may hold (MiB) before it lets go of caches: past a
// third of it of what it does not need, past half of what it can rebuild.
constexpr unsigned kWebProcessMemoryLimitMb = 1500;

using Headers = std::vector<std::pair<std::string, std::string>>;

// substr clamps the count, so an `s` shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The back end's way to the page and to the window shell's services.
class ShellHandle final : public AppHandle, public ShellServices {
public:
    // Made inside Shell's constructor, before any window exists: it may store the reference to the
    // shell here but must not call into it yet.
    ShellHandle(Shell& shell, std::filesystem::path data_folder, std::vector<std::string> relaunch_arguments)
        : shell_(shell),
          data_folder_(std::move(data_folder)),
          relaunch_arguments_(std::move(relaunch_arguments)),
          clipboard_(std::make_shared<GtkFileClipboard>()) {}

    Result<void> emit(std::string_view event, std::string payload_json) override {
        // The name is copied because the caller's view may be gone when the work runs. The shell
        // is captured rather than `this`, so queued work depends on the Shell staying alive, not
        // on this handle.
        post_to_ui([&shell = shell_, name = std::string(event), payload = std::move(payload_json)]() mutable {
            shell.deliver_event(name, std::move(payload));
        });
        // Success means the event was queued. If no window exists when it comes up, deliver_event
        // drops it.
        return {};
    }
    const ShellServices* shell() const override { return this; }

    std::filesystem::path data_folder() const override { return created_data_folder(data_folder_); }
    std::shared_ptr<platform::Clipboard> clipboard() const override { return clipboard_; }
    // Starts from the default hooks and replaces those that depend on this process. The window is
    // looked up at each call, not here, so hooks taken before create_main_window see the window
    // once it exists and null until then.
    RelaunchHooks relaunch_hooks() const override {
        RelaunchHooks h = default_relaunch_hooks();
        h.arguments = relaunch_arguments_;
        h.main_window = [&shell = shell_]() -> const AppWindow* { return shell.main_window(); };
        h.exit_cleanup = [&shell = shell_] {
            if (MainWindow* w = shell.main_window()) gtk_widget_hide(GTK_WIDGET(w->gtk_window()));
        };
        h.exit_process = [](int code) { end_process(code); };
        return h;
    }

private:
    // Not owned. Holders of the shared handle must not use it to reach the shell once the shell is
    // destroyed.
    Shell& shell_;
    const std::filesystem::path data_folder_;
    const std::vector<std::string> relaunch_arguments_;
    std::shared_ptr<GtkFileClipboard> clipboard_;
};

// `shell` is the pointer given when the scheme was registered; WebKit holds no ownership of it, so
// the Shell must live as long as requests can arrive.
void scheme_cb(WebKitURISchemeRequest* request, gpointer shell) {
    static_cast<Shell*>(shell)->on_scheme_request(request);
}

// Returning TRUE tells WebKit that the decision was made here; FALSE leaves it to the default
// handling. The response type has to be sorted out first, because the cast below fits just the
// navigation and new-window decisions.
gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view u = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && app_origin_rest(u)) {
        // An address that differs from its page_address form is cancelled and loaded again in that
        // form; the new load comes back through this handler. Only plain navigations get here: a
        // new-window request for the app's own origin falls through and is ignored.
        const std::string address = page_address(u);
        if (address == u) {
            webkit_policy_decision_use(decision);
        } else {
            // The bare origin is the start page, shown at its one address.
            webkit_policy_decision_ignore(decision);
            webkit_web_view_load_uri(view, address.c_str());
        }
        return TRUE;
    }
    // The page never leaves the app origin and opens no window; a link the
    // user follows to the web, mail or a phone goes to the default handler.
    if (webkit_navigation_action_is_user_gesture(action) && opener_allows(u)) (void)open_url_externally(u);
    // Reached whether or not the link was handed out, so the view stays on its page either way.
    // The gesture test above keeps scripts from launching outside programs on their own.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returning null refuses the new view, so a script's window.open gets no window.
GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean context_menu_cb(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // The page is an application: no navigation entries.
    for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
        // Walking from the end keeps the remaining indexes right, since a removal shifts just the
        // items after it: with 4 items `i` takes 3, 2, 1, 0. An empty menu fails the test at once
        // and the wrapped index is never used.
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
                webkit_context_menu_remove(menu, item);
                break;
            default:
                break;
        }
    }
    // FALSE lets WebKit show the menu with what is left; TRUE would suppress it altogether.
    return FALSE;
}

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer shell) {
    // Commit is the point where the new document replaces the old one. At the earlier load stages
    // the old page is still there and its hub state must stay.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(shell)->on_load_committed();
}

void web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED               ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was ended";
    std::fprintf(stderr, "tessary: the page's web process %s; loading the page again\n", why);
    std::fflush(stderr);
    // The window would stay blank otherwise.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_load_uri(view, kStartPage);
}

// Gives the automation session the existing main view instead of making one. WebKit requires a
// view built with is-controlled-by-automation, which create_main_window sets under the same option
// that allows automation.
WebKitWebView* automation_view_cb(WebKitAutomationSession*, gpointer shell) {
    MainWindow* w = static_cast<Shell*>(shell)->main_window();
    return w ? w->view() : nullptr;
}

void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tessary");
    webkit_application_info_set_version(info, 0, 6, 0);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view_cb), shell);
}

// window.__TESSARY__, frozen, before any script of the page runs.
std::string globals_script(const std::string& media_base) {
    // The address goes in as a JSON string, so quotes or backslashes in it cannot break the
    // script: `a"b` becomes "a\"b". The fixed label matches what window_label_of returns for the
    // main view.
    std::string s = "window.__TESSARY__ = Object.freeze({ mediaBase: ";
    append_json_string(s, media_base);
    s += ", label: \"main\" });";
    return s;
}

// Mode 0700 keeps newly made folders private to the user; folders that already exist keep their
// mode. The result is copied into a std::string before g_autofree releases the buffer.
std::string profile_folder(const char* base) {
    g_autofree gchar* p = g_build_filename(base, kIdentifier, nullptr);
    g_mkdir_with_parents(p, 0700);
    return p;
}

// Empty or undecodable data leaves the window with the icon it had.
void set_icon_from_png(GtkWindow* window, const std::string& png) {
    if (png.empty()) return;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The pixbuf belongs to the loader; the window takes its own reference before the loader
        // is released.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
    } else {
        // gdk-pixbuf warns when a loader is released unclosed. Closing one that a failed write or
        // close has already shut does nothing.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
}

// Covers the statuses this code sends itself; another one from serve_page, such as 500, gets the
// generic "Error".
const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        default: return "Error";
    }
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text, const Headers& headers) {
    finish_scheme_request(request, status, "text/plain; charset=utf-8", std::move(text), headers);
}

// A command's answer: its JSON result with 200, or its error text with 400.
Reply command_reply(WebKitURISchemeRequest* request, Headers headers) {
    // The bare request pointer stays valid through the reference on_scheme_request took, which
    // answering gives back. So a Reply must be called exactly once: a second call would use a
    // released request, and no call would leave the page waiting and the request leaked.
    return [request, headers = std::move(headers)](CommandAnswer answer) {
        if (answer.ok)
            finish_scheme_request(request, 200, "application/json", std::move(answer.text), headers);
        else
            finish_text(request, 400, std::move(answer.text), headers);
    };
}

}  // namespace

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Skips static destructors and atexit handlers, which could tear down objects that workers
    // still use. It need not write out buffered output, hence the two flushes before it.
    std::_Exit(code);
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
                           const Headers& headers) {
    // Adopts the caller's reference without adding one, so it is dropped when this function
    // returns.
    g_autoptr(WebKitURISchemeRequest) callers_reference = request;
    // The bytes point into this heap string and delete it with their last reference, so WebKit can
    // read the stream after this function returns. The pointer must come from the moved string,
    // not from `body`: short strings keep their characters inside the object.
    auto* owned = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    // The exact length goes with the response; an empty body gives 0, whereas -1 would mean an
    // unknown length.
    const gsize size = g_bytes_get_size(bytes);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_of(status));
    webkit_uri_scheme_response_set_content_type(response, content_type);
    // Handed to the response below.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Replacing means the last of several entries with one name wins. Cache-Control and
    // Content-Type are set after this loop, so the caller's list cannot override them.
    for (const auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
    soup_message_headers_replace(h, "Cache-Control", "no-store");
    // The header list replaces what set_content_type gave the response.
    soup_message_headers_replace(h, "Content-Type", content_type);
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

Shell::Shell(ShellOptions options, AppStatePtr state)
    : options_(std::move(options)), state_(std::move(state)) {
    // Reads the member `options_`, since the parameter has already been moved from.
    handle_ = std::make_shared<ShellHandle>(*this, options_.data_folder, options_.relaunch_arguments);
    answers_ = options_.dialog_answers ? std::make_unique<DialogAnswers>(*options_.dialog_answers)
                                       : std::make_unique<DialogAnswers>();
}

// Defined here because the header only forward-declares the window, hub, answers and drag types,
// which unique_ptr must see complete to delete. Members go in reverse order, so the window is
// released before the web context.
Shell::~Shell() = default;

// The order matters: the context gets its profile and memory settings at construction, the scheme
// is registered before the view loads an address that uses it, and the view's handlers are
// connected before that first load.
void Shell::create_main_window() {
    const std::string data = profile_folder(g_get_user_data_dir());
    const std::string cache = profile_folder(g_get_user_cache_dir());
    g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // The pictures of tiles that left the gallery's window (their sources
    // are taken away) stay in the memory cache until the web process's
    // memory-pressure handler lets them go: looked at every second, it
    // starts at a third of the limit. A document viewer's small cache
    // bounded memory as well but threw away the decoded pictures of tiles
    // still shown, which were then decoded again while scrolling.
    g_autoptr(WebKitMemoryPressureSettings) pressure = webkit_memory_pressure_settings_new();
    // With 1500 MiB, cache release begins at about 500 MiB and its stricter stage at 750 MiB.
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 1.0);
    // Both properties can only be set at construction, hence g_object_new instead of a setter
    // afterwards. reset takes over the new reference.
    context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                   "memory-pressure-settings", pressure, nullptr)));
    WebKitWebContext* context = context_.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Makes WebKit treat the scheme as a secure origin, like https; the next call lets
    // cross-origin requests to it follow the CORS rules instead of being blocked outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
    webkit_web_context_register_uri_scheme(context, kAppScheme, scheme_cb, this, nullptr);

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), this);
    }

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    // Null-terminated list. Together with the top-frame setting it keeps the media address out of
    // embedded frames and pages of other origins.
    const gchar* allow[] = {"tessary://localhost/*", nullptr};
    g_autoptr(WebKitUserScript) globals =
        webkit_user_script_new(globals_script(options_.media_base).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, globals);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Lets the page start playback from script, without a click first.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Asked this late so that the GL probe works while the context starts.
    const bool gpu = !options_.draw_with_gpu || options_.draw_with_gpu();
    if (!gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (options_.automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // Floating: the window takes it.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              options_.automation ? TRUE : FALSE, nullptr));
    // GdkRGBA channels run from 0 to 1: 0x1c is 28, and 28 / 255.0 is about 0.11, a dark grey. It
    // shows wherever the page has not painted yet.
    const GdkRGBA background{0x1c / 255.0, 0x1c / 255.0, 0x1c / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(create_cb), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(context_menu_cb), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed_cb), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated_cb), nullptr);
    // The web process starts now; the window is built while it does.
    webkit_web_view_load_uri(view, kStartPage);

    // Dialogs and the page's native controls follow the dark theme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    window_ = std::make_unique<MainWindow>(view);
    events_ = std::make_unique<EventHub>(view);
    drag_ = std::make_unique<DragOut>();
    set_icon_from_png(window_->gtk_window(), options_.icon_png);
    // These events are delivered directly, without the posting that emit does, so the window has
    // to raise them on the UI thread. Capturing `this` relies on the window being owned by this
    // Shell.
    window_->set_notify([this](const char* event, std::string payload) { deliver_event(event, std::move(payload)); });
}

// Events that arrive before the hub exists are dropped, not kept for later.
void Shell::deliver_event(std::string_view event, std::string payload_json) {
    if (events_) events_->deliver(event, std::move(payload_json));
}

void Shell::on_load_committed() {
    if (events_) events_->clear();
}

// Any view other than the main one, or a request before the window exists, gets an empty label,
// which handle_ipc passes on to check_command.
std::string Shell::window_label_of(WebKitURISchemeRequest* request) const {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    return window_ && view == window_->view() ? "main" : "";
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request) {
    g_object_ref(request);  // finish_scheme_request releases it
    const auto& headers = options_.scheme_headers;
    const char* uri_c = webkit_uri_scheme_request_get_uri(request);
    const std::string_view uri = uri_c ? uri_c : "";
    const char* method_c = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = method_c ? method_c : "GET";
    const std::optional<std::string_view> rest = app_origin_rest(uri);
    if (!rest) return finish_text(request, 404, "Not Found", headers);
    // Cuts off query and fragment; without either, find_first_of gives npos and the whole rest is
    // kept. For "/ipc/save%20it?x=1" the path is "/ipc/save%20it" and the key below becomes "save
    // it".
    const std::string_view path = rest->substr(0, rest->find_first_of("?#"));
    if (starts_with(path, kIpcPrefix)) {
        if (method != "POST") return finish_text(request, 405, "Method Not Allowed", headers);
        // The view is not null-terminated, hence the std::string copy. Unescaping returns null for
        // a malformed escape such as "%zz", which is answered with 400. The buffer is freed when
        // this function returns.
        g_autofree gchar* key =
            g_uri_unescape_string(std::string(path.substr(std::strlen(kIpcPrefix))).c_str(), nullptr);
        if (!key) return finish_text(request, 400, "Bad command name", headers);
        return handle_ipc(request, key);
    }
    if (method != "GET" && method != "HEAD") return finish_text(request, 405, "Method Not Allowed", headers);
    // serve_page gets the full address, query included, not the trimmed path.
    PageAnswer a = options_.serve_page ? options_.serve_page(uri) : PageAnswer{404, "text/plain", "Not Found", {}};
    // An answer's own headers replace the common ones as a whole; they are not merged. A
    // serve_page that sets any header must therefore supply the common ones too.
    finish_scheme_request(request, a.status, a.content_type.c_str(), std::move(a.body),
                          a.headers.empty() ? headers : a.headers);
}

// The caller is checked before the body is read, so a refused command costs no reading or parsing.
// Each early return finishes the request through `fail`.
void Shell::handle_ipc(WebKitURISchemeRequest* request, std::string_view key) {
    const auto& headers = options_.scheme_headers;
    auto fail = [&](int status, std::string text) { finish_text(request, status, std::move(text), headers); };
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
    // A missing Origin header and an empty one both become "" below; the separate flag lets
    // request_origin tell them apart.
    const char* origin = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
    const std::string label = window_label_of(request);
    const Verdict verdict = check_command(
        {key, label, label, request_origin(page ? page : "", origin ? origin : "", origin != nullptr)});
    if (verdict == Verdict::refused) return fail(400, not_allowed_text(key));

    RequestBody body = read_request_body(request, kMaxIpcBody);
    if (body.status == RequestBody::Status::too_large) return fail(413, "The command's arguments are too large");
    if (body.status == RequestBody::Status::unreadable) return fail(400, std::string(kUnreadableBodyText));
    // A command without arguments may send no body and gets an empty object; empty text would not
    // parse as JSON.
    Json args = Json::object();
    if (!body.bytes.empty()) {
        auto parsed = parse_json(body.bytes);
        if (!parsed) return fail(400, "The command's arguments are not JSON");
        args = std::move(*parsed);
    }
    if (verdict == Verdict::platform_command) return run_platform_command(key, args, request);

    if (!dispatcher_) return fail(400, command_not_found_text(key));
    CommandCall call;
    // Copied because `key` views a buffer that on_scheme_request frees on return, while the
    // command may still be waiting or running.
    call.name = std::string(key);
    call.args = std::move(args);
    // Answered on a worker thread; finished on the UI thread.
    call.answer = [reply = command_reply(request, headers)](CommandAnswer answer) {
        // WebKit objects may be touched only on the UI thread. The posted work holds its own copy
        // of `reply`, so it does not depend on the call object, which may be gone by then.
        post_to_ui([reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
    };
    dispatcher_->dispatch(std::move(call));
}

void Shell::run_platform_command(std::string_view key, const Json& args, WebKitURISchemeRequest* request) {
    if (!window_) return finish_text(request, 400, not_available_text(key), options_.scheme_headers);
    // Testing window_ alone is enough: create_main_window sets events_ and drag_ right after it,
    // and answers_ exists from construction. Keep those assignments together, with no main loop
    // run between them.
    Facilities f{*window_, *events_, *answers_, *drag_};
    f.run(key, args, command_reply(request, options_.scheme_headers));
}

}  // namespace tessary::shell
