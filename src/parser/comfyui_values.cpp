/*
 * Looks up and narrows single JSON values for parsers that cannot count on a key's presence or
 * type. A missing key or a wrong type gives nullptr or nullopt, and json_string accepts nullptr,
 * so json_member or first_present can feed it directly. The returned pointers refer into the
 * caller's Json and must not outlive it.
 */
#include "parser/comfyui_values.hpp"

#include <cmath>

namespace tessary {

const Json* json_member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const Json* first_present(const Json& obj, std::initializer_list<std::string_view> keys) {
    if (!obj.is_object()) return nullptr;
    for (std::string_view k : keys) {
        // The order of keys decides, not the order in the object, and a member holding null counts
        // as found.
        const auto it = obj.find(k);
        if (it != obj.end()) return &*it;
    }
    return nullptr;
}

const std::string* json_string(const Json* v) {
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<uint64_t> json_as_non_negative(const Json& v) {
    if (auto u = json_as_u64(v)) return u;
    // A signed value such as -5 fails the test and gives nullopt.
    if (auto i = json_as_i64(v); i && *i >= 0) return static_cast<uint64_t>(*i);
    return std::nullopt;
}

float to_f32(double d) {
    // Halfway between FLT_MAX and 2^128 and beyond rounds to infinity; the cast
    // itself is undefined there.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (std::isnan(d)) return std::nanf("");
    if (d >= kOverflow) return INFINITY;
    if (d <= -kOverflow) return -INFINITY;
    return static_cast<float>(d);
}

std::optional<float> json_as_f32(const Json& v) {
    if (auto d = json_as_f64(v)) return to_f32(*d);
    return std::nullopt;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (contains(s, w)) return true;
    return false;
}

}  // namespace tessary
