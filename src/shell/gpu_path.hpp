#pragma once
// Which path the web view draws on. A software GL rasteriser draws the
// page's compositing layers far slower than WebKit's own CPU painting (and
// its compositor thread has crashed under memory pressure), so GPU drawing
// is used only where the GL renderer is real hardware. The renderer is asked
// in a child process, so a driver that crashes or hangs cannot take the
// start-up with it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessary::shell {

// Set to "1" to draw with the GPU whatever renderer the probe finds (tests,
// debugging); `disable_gpu` still turns it off.
inline constexpr const char* kForceGpuVariable = "TESSARY_FORCE_GPU";
// A probe that has not answered by then counts as GL being unavailable.
inline constexpr std::chrono::milliseconds kGlProbeTimeout{1500};

// What the probe found: the GL renderer's name, or why there is none.
using GlRenderer = Result<std::string>;

// True for the names Mesa gives its software rasterisers.
bool is_software_renderer(std::string_view renderer);

struct DrawPath {
    bool gpu = false;
    std::string reason;
};

// The decision: the settings switch first, then the user's override, then
// the renderer. `probe` is called only when the decision needs it.
DrawPath choose_draw_path(bool disable_gpu, bool force_gpu, const std::function<GlRenderer()>& probe);

// Asks for the renderer in a forked child. Start it before the process has
// threads (at the top of start-up) and take the answer when the web view is
// about to be made; the child works meanwhile.
class GlProbe {
public:
    // `query` runs in the child; by default it asks EGL for a GLES context's
    // renderer.
    explicit GlProbe(std::function<GlRenderer()> query = {});
    ~GlProbe();
    GlProbe(const GlProbe&) = delete;
    GlProbe& operator=(const GlProbe&) = delete;

    // Waits at most `timeout` in all for the child's answer; a child that
    // crashes, says nothing or does not answer in time is ended and counts
    // as GL being unavailable. The first answer is kept.
    GlRenderer result(std::chrono::milliseconds timeout = kGlProbeTimeout);

private:
    void reap(bool kill_first);

    int pid_ = -1;
    int fd_ = -1;
    std::chrono::steady_clock::time_point started_;
    std::optional<GlRenderer> answer_;
};

// The renderer of a surfaceless EGL display's GLES context (libEGL loaded
// at run time, so the program does not link GL).
GlRenderer query_gl_renderer();

}  // namespace tessary::shell
