#include "app/run.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/data_dir.hpp"
#include "commands/dispatcher.hpp"
#include "settings/settings.hpp"
#include "commands/startup.hpp"
#include "commands/task_pool.hpp"
#include "platform/process_limits.hpp"
#include "shell/assets.hpp"
#include "shell/dialogs.hpp"
#include "shell/gpu_path.hpp"
#include "shell/main_window.hpp"
#include "shell/media_access.hpp"
#include "shell/media_server.hpp"
#include "shell/shell.hpp"
#include "shell/ui_thread.hpp"

namespace tessary::app {

namespace {

struct Arguments {
    std::optional<std::filesystem::path> data_dir;
    bool automation = false;
};

[[noreturn]] void fail_start(const std::string& message) {
    std::fprintf(stderr, "tessary: %s\n", message.c_str());
    shell::end_process(1);
}

Arguments parse_arguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--data-dir" && i + 1 < argc) {
            a.data_dir = argv[++i];
        } else if (arg == "--automation") {
            a.automation = true;
        } else {
            fail_start("usage: tessary [--data-dir DIR] [--automation]");
        }
    }
    return a;
}

// What the shell is given once, fixed at build time: the page's assets and
// the window icon (the page's own favicon).
struct AppContext {
    const shell::AssetTable* assets = nullptr;
    std::string icon_png;
};

AppContext make_app_context() {
    AppContext c;
    c.assets = &shell::embedded_assets();
    c.icon_png = c.assets->get("/favicon.png").value_or("");
    return c;
}

shell::PageAnswer serve_page(const shell::AssetTable& assets, std::string_view url,
                             const shell::PageOrigins& origins) {
    auto r = shell::serve_app_request(assets, url, origins);
    if (!r) return {404, "text/plain; charset=utf-8", r.error(), shell::app_scheme_headers(origins)};
    return {200, std::move(r->content_type), std::move(r->body), std::move(r->headers)};
}

// The context is built on a thread with an 8 MiB stack that is joined at
// once, so start-up stays sequential.
AppContext build_context_on_big_stack() {
    struct Job {
        AppContext context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{8} << 20);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            static_cast<Job*>(p)->context = make_app_context();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fail_start("failed to create a thread with an 8 MiB stack");
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace

void run(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    // Before anything opens a descriptor: the media server's connections, the
    // watcher's folders and the web view's shared memory all take them.
    platform::raise_descriptor_limit();
    g_set_prgname("tessary");
    g_set_application_name("Tessary");
    shell::set_ui_thread();

    const std::filesystem::path data_folder =
        args.data_dir ? created_data_folder(*args.data_dir) : data_dir();
    const bool disable_gpu = load_app_settings(data_folder).disable_gpu.value_or(false);
    const char* force = std::getenv(shell::kForceGpuVariable);
    const bool force_gpu = force && std::string_view(force) == "1";
    // The renderer is asked in a child forked while this process has no
    // threads yet; it works while the catalog opens and GTK and the web
    // context start.
    auto probe = std::make_shared<std::optional<shell::GlProbe>>();
    if (!disable_gpu && !force_gpu) probe->emplace();

    // The GPU switch, catalog, cache, watcher state.
    auto started = start_app_state(data_folder, disable_gpu);
    if (!started) fail_start(started.error());
    const AppStatePtr state = std::move(started).value();

    shell::ShellOptions options;
    options.data_folder = data_folder;
    options.automation = args.automation;
    // A restart works on the same data folder; automation is not handed on.
    if (args.data_dir) options.relaunch_arguments = {"--data-dir", data_folder.string()};
    if (args.automation) {
        if (const char* answers = std::getenv(shell::kDialogAnswersVariable); answers && *answers)
            options.dialog_answers = std::filesystem::path(answers);
    }

    // Local media files reach the page only through the loopback server, and
    // only those the user gave the program.
    auto media = shell::MediaServer::start(
        [state](std::string_view path) { return shell::open_media_file(*state, path); });
    if (!media) fail_start("the media server could not start: " + media.error());
    static std::unique_ptr<shell::MediaServer> media_server = std::move(media).value();
    options.media_base = media_server->base_url();

    AppContext context = build_context_on_big_stack();
    options.icon_png = std::move(context.icon_png);
    shell::PageOrigins origins;
    origins.media = media_server->origin();
    options.scheme_headers = shell::app_scheme_headers(origins);
    options.serve_page = [assets = context.assets, origins](std::string_view url) {
        return serve_page(*assets, url, origins);
    };

    // Wayland gives a window no position: the geometry could not be restored.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr))
        fail_start("cannot open a display: set DISPLAY (X11) or WAYLAND_DISPLAY, or run under xvfb-run");

    // Taken as late as it can be, as the web view is made: the probe works
    // while GTK and the web context start.
    options.draw_with_gpu = [disable_gpu, force_gpu, probe] {
        const shell::DrawPath path =
            shell::choose_draw_path(disable_gpu, force_gpu, [&] { return (*probe)->result(); });
        std::fprintf(stderr, "tessary: drawing %s: %s\n", path.gpu ? "with the GPU" : "on the CPU",
                     path.reason.c_str());
        std::fflush(stderr);
        probe->reset();
        return path.gpu;
    };

    static shell::Shell the_shell(std::move(options), state);
    static TaskPool pool;
    static Dispatcher dispatcher(state, the_shell.handle(), pool);
    the_shell.set_dispatcher(&dispatcher);
    the_shell.create_main_window();

    shell::MainWindow* window = the_shell.main_window();
    auto on_window_event = [data_folder, state, window](WindowEvent event) {
        handle_window_event(event, window, data_folder, state, [](int code) { shell::end_process(code); });
    };
    window->set_close_handlers([on_window_event] { on_window_event(WindowEvent::close_requested); },
                               [on_window_event] { on_window_event(WindowEvent::destroyed); });

    // The set-up hook, once the main loop runs: restore the geometry, show
    // the window, start the folder watcher.
    shell::post_to_ui([window, data_folder, state] {
        setup_app(window, data_folder, state, the_shell.handle());
    });

    gtk_main();
    shell::end_process(0);
}

}  // namespace tessary::app
