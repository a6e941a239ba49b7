/*
 * Input that is not JSON stops at the reader; only parsed values reach the NovelAI comment parser,
 * whose result is ignored.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_read.hpp"
#include "parser/dialects.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto value = tessary::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value) (void)tessary::parse_novelai_comment(*value);
    return 0;
}
