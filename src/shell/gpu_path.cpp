/*
 * Decides whether the web view draws with the GPU, from the name the GL driver gives its renderer.
 * Constructing GlProbe forks at once: the child asks EGL for a GLES context's renderer and writes
 * one tagged line to a pipe while the parent goes on with start-up. GlProbe::result later waits
 * for that line, reaps the child and keeps the answer. A failed step becomes an error text, which
 * the decision turns into its reason for not using the GPU.
 */
#include "shell/gpu_path.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/text.hpp"

namespace tessary::shell {

bool is_software_renderer(std::string_view renderer) {
    const std::string lower = to_lower_ascii(renderer);
    for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

DrawPath choose_draw_path(bool disable_gpu, bool force_gpu, const std::function<GlRenderer()>& probe) {
    if (disable_gpu) return {false, "disable_gpu is on in the settings"};
    if (force_gpu) return {true, std::string(kForceGpuVariable) + " is set"};
    const GlRenderer renderer = probe();
    if (!renderer) return {false, "GL is unavailable (" + renderer.error() + ")"};
    if (is_software_renderer(*renderer))
        return {false, "the GL renderer is " + *renderer + ", a software rasteriser"};
    return {true, "the GL renderer is " + *renderer};
}

namespace {

// The child's answer on the pipe: "+" and the renderer, or "-" and the
// reason there is none.
constexpr size_t kMaxAnswer = 512;

// Builds texts such as "eglInitialize failed (0x3008)". The code must be fetched right after the
// failing call, since the next EGL call replaces it.
std::string egl_error(const char* step, EGLint code) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " failed (0x%04x)", static_cast<unsigned>(code));
    return step + std::string(buf);
}

// Looks for a whole word in a space-separated list; a null list, which eglQueryString returns when
// it fails, contains none.
bool has_word(const char* list, std::string_view word) {
    if (!list) return false;
    const std::string_view all(list);
    for (size_t at = 0; (at = all.find(word, at)) != std::string_view::npos; at += word.size()) {
        // A plain find would see "EGL_KHR_image" in "EGL_KHR_image_base"; there the character
        // after the match is "_", so ends is false and the search goes on behind it.
        const bool starts = at == 0 || all[at - 1] == ' ';
        const bool ends = at + word.size() == all.size() || all[at + word.size()] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

GlRenderer query_gl_renderer() {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) return make_error("libEGL.so.1 cannot be loaded");
    auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
    if (!get_proc) return make_error("libEGL.so.1 has no eglGetProcAddress");
    auto fn = [&](const char* name) { return reinterpret_cast<void*>(get_proc(name)); };
    auto get_error = reinterpret_cast<PFNEGLGETERRORPROC>(fn("eglGetError"));
    auto query_string = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(fn("eglQueryString"));
    auto get_display = reinterpret_cast<PFNEGLGETDISPLAYPROC>(fn("eglGetDisplay"));
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(fn("eglGetPlatformDisplayEXT"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(fn("eglInitialize"));
    auto bind_api = reinterpret_cast<PFNEGLBINDAPIPROC>(fn("eglBindAPI"));
    auto choose_config = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(fn("eglChooseConfig"));
    auto create_context = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(fn("eglCreateContext"));
    auto make_current = reinterpret_cast<PFNEGLMAKECURRENTPROC>(fn("eglMakeCurrent"));
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(fn("glGetString"));
    // eglGetPlatformDisplayEXT is left out of this test because it is an extension; without it the
    // default display is used below.
    if (!get_error || !query_string || !get_display || !initialize || !bind_api || !choose_config ||
        !create_context || !make_current)
        return make_error("libEGL.so.1 lacks a core function");
    // eglGetProcAddress need not return core GL functions, so the GLES library is the second
    // source.
    if (!get_string) {
        if (void* gles = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL))
            get_string = reinterpret_cast<GetString>(dlsym(gles, "glGetString"));
        if (!get_string) return make_error("no glGetString");
    }

    // The web process renders without a window of its own: a surfaceless
    // display finds the same device it would, without the display server.
    EGLDisplay display = EGL_NO_DISPLAY;
    if (get_platform_display && has_word(query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
        display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = get_display(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) return make_error("no EGL display");
    EGLint major = 0, minor = 0;
    if (!initialize(display, &major, &minor)) return make_error(egl_error("eglInitialize", get_error()));
    if (!bind_api(EGL_OPENGL_ES_API)) return make_error(egl_error("eglBindAPI", get_error()));
    // A context needs no configuration where the display allows it (the
    // surfaceless one offers none to choose from).
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!has_word(query_string(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        EGLint configs = 0;
        // eglChooseConfig can succeed with no match, so the count is tested too.
        if (!choose_config(display, config_attributes, &config, 1, &configs) || configs < 1)
            return make_error("no GLES 2 configuration");
    }
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = create_context(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) return make_error(egl_error("eglCreateContext", get_error()));
    // No surface is bound, which a driver may refuse; glGetString needs a current context, so a
    // refusal ends the query.
    if (!make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return make_error(egl_error("eglMakeCurrent", get_error()));
    const unsigned char* name = get_string(0x1F01 /* GL_RENDERER */);
    if (!name || !*name) return make_error("the context names no renderer");
    // Nothing is released: the child ends right after this.
    return std::string(reinterpret_cast<const char*>(name));
}

// When the pipe or the fork fails, answer_ holds the error and pid_ and fd_ stay -1, so result()
// returns at once and the destructor has nothing to end.
GlProbe::GlProbe(std::function<GlRenderer()> query) : started_(std::chrono::steady_clock::now()) {
    if (!query) query = query_gl_renderer;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        answer_ = make_error(std::string("no pipe for the GL probe: ") + std::strerror(errno));
        return;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        answer_ = make_error(std::string("the GL probe cannot start: ") + std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // Never outlive the program, nor hang past the wait by much.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // SIGALRM ends a child stuck in a driver call: 1500 ms rounds up to 2 s, and 2 more make 4
        // s.
        alarm(static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(kGlProbeTimeout).count()) + 2);
        close(fds[0]);
        const GlRenderer r = query();
        std::string line = r ? "+" + *r : "-" + r.error();
        // Keeps the line within what result() reads: its loop still runs at exactly 512 bytes, so
        // it gets as far as the end of the pipe.
        line.resize(std::min(line.size(), kMaxAnswer));
        for (size_t off = 0; off < line.size();) {
            const ssize_t n = write(fds[1], line.data() + off, line.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        // _exit skips the exit handlers and stream flushes copied from the parent, which belong to
        // the parent alone.
        _exit(0);
    }
    // The child must hold the last write end: with this copy open, read would never report the end
    // of the answer.
    close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
}

GlProbe::~GlProbe() {
    // Holds only when result() has not run, since that resets pid_. The child is killed and waited
    // for, so no zombie is left.
    if (pid_ > 0) reap(true);
    if (fd_ >= 0) close(fd_);
}

// Without the kill this waits for as long as the child lives, so result() asks for that only once
// the pipe gives no more.
void GlProbe::reap(bool kill_first) {
    if (kill_first) kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

GlRenderer GlProbe::result(std::chrono::milliseconds timeout) {
    // Also guards the closed descriptor: after one full pass fd_ is -1, and later calls get the
    // stored answer whatever their timeout.
    if (answer_) return *answer_;
    // The time counts from construction: if start-up took 400 ms before this call, 1100 ms of the
    // default 1500 remain.
    const auto deadline = started_ + timeout;
    std::string got;
    bool ended = false;
    while (got.size() <= kMaxAnswer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::array<char, 256> buf;
        const ssize_t n = read(fd_, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        got.append(buf.data(), static_cast<size_t>(n));
    }
    close(fd_);
    fd_ = -1;
    reap(!ended);
    // Only the end of the pipe makes an answer complete. A child that crashed before writing
    // leaves it empty, and a lone "+" carries no name either.
    if (!ended) answer_ = make_error("the probe did not answer within " + std::to_string(timeout.count()) + " ms");
    else if (got.size() < 2) answer_ = make_error("the probe ended without an answer");
    else if (got[0] == '+') answer_ = got.substr(1);
    else answer_ = make_error(got.substr(1));
    return *answer_;
}

}  // namespace tessary::shell
