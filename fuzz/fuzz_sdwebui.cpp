/*
 * Turns arbitrary bytes into valid UTF-8 and runs the parameters parser on them; its result is
 * ignored, so only a crash or hang counts.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.hpp"
#include "parser/dialects.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers hand over valid UTF-8 only.
    const std::string text = tessary::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)tessary::parse_sdwebui_parameters(text);
    return 0;
}
