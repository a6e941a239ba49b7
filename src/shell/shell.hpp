#pragma once
// The window shell: the web context with its profile, the app scheme that
// serves the page and carries the page's commands, the web view of window
// "main", the events sent into the page, and the application handle through
// which the back end reaches all of it. One per process, created on the UI
// thread after GTK is up, alive until the process ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "common/app_handle.hpp"
#include "shell/g_owned.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tessary::shell {

class MainWindow;
class EventHub;
class DialogAnswers;
class DragOut;

// One answer of the app scheme for a page asset.
struct PageAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct ShellOptions {
    std::filesystem::path data_folder;
    bool automation = false;
    // Asked once, as the web view is made; false: WebKit paints on the CPU
    // (hardware acceleration never). None: the GPU.
    std::function<bool()> draw_with_gpu;
    // "http://127.0.0.1:PORT/TOKEN/": what the page puts before a file path.
    std::string media_base;
    // Serves every app-scheme request that is not a command.
    std::function<PageAnswer(std::string_view url)> serve_page;
    // The headers every app-scheme answer carries (allowed origin, policy).
    std::vector<std::pair<std::string, std::string>> scheme_headers;
    // The window icon: PNG bytes, or empty.
    std::string icon_png;
    // Prepared dialog answers (only with automation).
    std::optional<std::filesystem::path> dialog_answers;
    // Options a relaunched program is started with (the data folder it was given).
    std::vector<std::string> relaunch_arguments;
};

// The app scheme's name and the page the window opens.
inline constexpr const char* kAppScheme = "tessary";
inline constexpr const char* kStartPage = "tessary://localhost/index.html";
inline constexpr const char* kIpcPrefix = "/ipc/";
// The largest command body read.
inline constexpr size_t kMaxIpcBody = size_t{16} << 20;

class Shell {
public:
    Shell(ShellOptions options, AppStatePtr state);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // The handle the back end emits events through; valid from construction,
    // delivering once the window exists.
    const AppHandlePtr& handle() const { return handle_; }
    // Application commands go to `dispatcher` (which must outlive the shell).
    void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

    // Builds the web context, the web view and the hidden window "main", and
    // starts loading the page. GTK must be initialised.
    void create_main_window();
    MainWindow* main_window() const { return window_.get(); }

    // Sends one event to the page (UI thread).
    void deliver_event(std::string_view event, std::string payload_json);

    // Bodies of the C callbacks.
    void on_scheme_request(WebKitURISchemeRequest* request);
    void on_load_committed();

private:
    void handle_ipc(WebKitURISchemeRequest* request, std::string_view key);
    void run_platform_command(std::string_view key, const Json& args, WebKitURISchemeRequest* request);
    std::string window_label_of(WebKitURISchemeRequest* request) const;

    ShellOptions options_;
    AppStatePtr state_;
    AppHandlePtr handle_;
    Dispatcher* dispatcher_ = nullptr;
    GOwned<WebKitWebContext> context_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<EventHub> events_;
    std::unique_ptr<DialogAnswers> answers_;
    std::unique_ptr<DragOut> drag_;
};

// Finishes a scheme request with a status, a content type and a body; the
// body's bytes are handed over, not copied. UI thread only; takes over the
// caller's reference to the request.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
                           const std::vector<std::pair<std::string, std::string>>& headers);

// Ends the process with `code` once its output is flushed. Never exit():
// worker threads are still running.
[[noreturn]] void end_process(int code);

}  // namespace tessary::shell
