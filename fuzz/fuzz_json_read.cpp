// Differential target: the JSON reader against nlohmann's parser behind the
// NUL and depth guards. Any difference in outcome, value or number kind traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/json_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tessary::Json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = tessary::parse_json(text);
    std::optional<Json> theirs;
    if (std::memchr(text.data(), '\0', text.size()) == nullptr &&
        tessary::json_depth_within(text, tessary::kMaxJsonDepth)) {
        Json v = Json::parse(text.begin(), text.end(), nullptr, false);
        if (!v.is_discarded()) theirs = std::move(v);
    }
    if (ours.has_value() != theirs.has_value() || (ours && !tessary::json_identical(*ours, *theirs))) __builtin_trap();
    return 0;
}
