#pragma once
// Decimal number forms of the web UI settings line.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessary {

// Optional "+" or "-", then decimal digits only, within range.
std::optional<int64_t> parse_decimal_i64(std::string_view s);
// Optional "+", then decimal digits only, 0 to 4294967295.
std::optional<uint32_t> parse_decimal_u32(std::string_view s);
// Optional sign, digits with optional fraction and exponent, or inf, infinity,
// nan in any case. Out-of-range values round to infinity or zero.
std::optional<float> parse_decimal_f32(std::string_view s);

}  // namespace tessary
