/*
 * Checks how the shell picks between GPU and software drawing, and the probe whose answer that
 * choice may use. Renderer names are sorted first, then the settings switch and the override are
 * set against the name found, and last the probe gets functions that answer, fail, abort or hang.
 * The renderers come from strings and lambdas in the tests, so the outcome does not depend on the
 * machine's GL driver.
 */
#include "shell/gpu_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tessary::shell {
namespace {

TEST(GpuPath, SoftwareRenderersAreTheMesaRasterisers) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // A plain search for "LLVM" would call the AMD entry software, so one LLVM version appears in
    // a row of either kind. The capitals of SWRAST must match as well.
    for (const Case& c : {
             Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
             Case{"softpipe", true},
             Case{"Mesa Software Rasterizer", true},
             Case{"SWRAST", true},
             // A hardware driver built with LLVM names it too.
             Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
             Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
             Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
         })
        EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

TEST(GpuPath, TheSwitchAndTheOverrideComeBeforeTheRenderer) {
    int probes = 0;
    auto renderer = [&](GlRenderer r) {
        return [&probes, r] {
            ++probes;
            return r;
        };
    };
    struct Case {
        bool disable_gpu, force_gpu;
        GlRenderer found;
        bool gpu;
        bool probed;
        const char* reason;
    };
    // The first row sets both flags and the switch wins; the second gets the GPU although llvmpipe
    // would refuse it.
    const Case cases[] = {
        {true, true, std::string("AMD Radeon"), false, false, "disable_gpu is on in the settings"},
        {false, true, std::string("llvmpipe"), true, false, "TESSARY_FORCE_GPU is set"},
        {false, false, std::string("llvmpipe (LLVM 15)"), false, true,
         "the GL renderer is llvmpipe (LLVM 15), a software rasteriser"},
        {false, false, make_error("eglInitialize failed (0x3001)"), false, true,
         "GL is unavailable (eglInitialize failed (0x3001))"},
        {false, false, std::string("AMD Radeon"), true, true, "the GL renderer is AMD Radeon"},
    };
    for (const Case& c : cases) {
        probes = 0;
        const DrawPath p = choose_draw_path(c.disable_gpu, c.force_gpu, renderer(c.found));
        EXPECT_EQ(p.gpu, c.gpu) << c.reason;
        EXPECT_EQ(p.reason, c.reason);
        EXPECT_EQ(probes, c.probed ? 1 : 0) << c.reason;
    }
}

TEST(GpuPath, TheProbeAnswersFromItsChildAndKeepsTheAnswer) {
    GlProbe ok([] { return GlRenderer(std::string("Test GPU")); });
    // Reading the result twice must give one answer.
    ASSERT_TRUE(ok.result());
    EXPECT_EQ(*ok.result(), "Test GPU");

    GlProbe none([] { return GlRenderer(make_error("no EGL display")); });
    EXPECT_EQ(none.result().error(), "no EGL display");
}

TEST(GpuPath, AProbeThatCrashesOrHangsMeansNoGl) {
    // abort() ends the process that runs it, so the test survives only if the function runs in
    // another one.
    GlProbe crash([]() -> GlRenderer { std::abort(); });
    EXPECT_EQ(crash.result().error(), "the probe ended without an answer");

    const auto t0 = std::chrono::steady_clock::now();
    GlProbe hang([]() -> GlRenderer {
        // pause() returns after a handled signal, hence the loop.
        for (;;) pause();
    });
    const GlRenderer r = hang.result(std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.error(), "the probe did not answer within 200 ms");
    EXPECT_LT(waited, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tessary::shell
