/*
 * Runs arbitrary bytes through the ComfyUI parser and ignores its result; only a crash or hang
 * counts.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/dialects.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tessary::parse_comfyui_json(text);
    return 0;
}
