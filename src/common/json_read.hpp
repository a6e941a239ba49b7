#pragma once
// Reading JSON from outside input into nlohmann values. The reader accepts
// what nlohmann's own parser accepts, with the guards that parser lacks: it
// stops at a NUL byte and accepts what came before, and it has no depth limit.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessary {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 127;

// Exactly one JSON value with white space around it, at most 127 nested
// levels, no NUL byte anywhere. nullopt on any failure.
std::optional<Json> parse_json(std::string_view text);

// True when the brackets outside strings never nest deeper than max_depth.
bool json_depth_within(std::string_view text, int max_depth);

// Equal values of equal kinds (an unsigned 1 is not a signed 1), floats
// compared bit for bit (-0.0 is not 0.0).
bool json_identical(const Json& a, const Json& b);

// Number kinds as the readers need them apart.
inline bool json_is_unsigned(const Json& v) { return v.is_number_unsigned(); }
inline bool json_is_signed(const Json& v) { return v.is_number_integer() && !v.is_number_unsigned(); }
inline bool json_is_float(const Json& v) { return v.is_number_float(); }

// The value as a signed 64-bit integer when it is an integer that fits.
std::optional<int64_t> json_as_i64(const Json& v);
// The value as an unsigned 64-bit integer when it is a non-negative integer.
std::optional<uint64_t> json_as_u64(const Json& v);
// Any JSON number as a double.
std::optional<double> json_as_f64(const Json& v);

}  // namespace tessary
