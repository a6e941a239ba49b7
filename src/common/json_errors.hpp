#pragma once
// The JSON reader's detail texts for values that do not fit what a reader
// expects: "invalid type: integer `3`, expected a string" and its family.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/json_read.hpp"

namespace tessary {

// What was found: null, boolean `true`, integer `3`, floating point `10.5`,
// string "x" (with escapes), sequence, map.
std::string describe_json_value(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(const Json& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value_text(const Json& found, std::string_view expected);
// The same with the found part already described.
std::string invalid_type_text_described(std::string_view found, std::string_view expected);
std::string invalid_value_text_described(std::string_view found, std::string_view expected);
// "missing field `{name}`"
std::string missing_field_text(std::string_view name);
// "invalid length {n}, expected {expected}"
std::string invalid_length_text(size_t n, std::string_view expected);
// "unknown variant `{v}`, expected one of `a`, `b`" ("expected `a`" for one,
// "there are no variants" for none).
std::string unknown_variant_text(std::string_view variant, std::initializer_list<std::string_view> names);
// "unknown field `{f}`, expected one of ..." for readers that deny unknown keys.
std::string unknown_field_text(std::string_view field, std::initializer_list<std::string_view> names);

}  // namespace tessary
