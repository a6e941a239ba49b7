#include "shell/request_body.hpp"

#include <setjmp.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <mutex>

namespace tessary::shell {

namespace {

// The engine's body call, made where a fault of its own can be caught: asked
// for a body that holds a Blob, WebKitGTK (2.50) reads through a null pointer
// in this process (the Blob's data lives in the network process). A read of
// the lowest page while this thread is inside that call jumps back out; any
// other fault, anywhere, goes on to whoever handled it before.
thread_local sigjmp_buf* t_in_body_call = nullptr;
struct sigaction g_previous_segv {};
std::once_flag g_segv_installed;

void on_segv(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* back = t_in_body_call;
        back && info && reinterpret_cast<std::uintptr_t>(info->si_addr) < 4096) {
        t_in_body_call = nullptr;
        siglongjmp(*back, 1);
    }
    const struct sigaction& previous = g_previous_segv;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // The default action: the faulting read runs again and ends the process.
    ::signal(sig, SIG_DFL);
}

void install_segv_handler() {
    struct sigaction action {};
    action.sa_sigaction = &on_segv;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &g_previous_segv);
}

// The body stream, or null; `faulted` when the engine could not make one.
// What the engine had built on its way is left to leak: a few hundred bytes
// per refused request. The jump back runs no cleanup, so nothing here owns
// anything while the call runs; the caller takes the stream once it is back.
GInputStream* body_stream(WebKitURISchemeRequest* request, bool& faulted) {
    std::call_once(g_segv_installed, install_segv_handler);
    faulted = false;
    sigjmp_buf back;
    if (sigsetjmp(back, 1) != 0) {
        faulted = true;
        return nullptr;
    }
    t_in_body_call = &back;
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    t_in_body_call = nullptr;
    return body;
}

}  // namespace

RequestBody read_request_body(WebKitURISchemeRequest* request, std::size_t max_bytes) {
    RequestBody out;
    bool faulted = false;
    g_autoptr(GInputStream) body = body_stream(request, faulted);
    if (faulted) {
        out.status = RequestBody::Status::unreadable;
        return out;
    }
    if (!body) return out;
    char buf[64 * 1024];
    for (;;) {
        const gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
        if (n < 0) {
            out.status = RequestBody::Status::unreadable;
            break;
        }
        if (n == 0) break;
        if (out.bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            out.status = RequestBody::Status::too_large;
            break;
        }
        out.bytes.append(buf, static_cast<std::size_t>(n));
    }
    if (out.status != RequestBody::Status::read) out.bytes.clear();
    return out;
}

}  // namespace tessary::shell
