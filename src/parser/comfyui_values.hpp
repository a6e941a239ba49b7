#pragma once
// Small JSON and number helpers shared by the dialect interpreters.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json_read.hpp"
#include "model/records.hpp"

namespace tessary {

// The member `key` of an object, or nullptr when `obj` is no object or lacks it.
const Json* json_member(const Json& obj, std::string_view key);

// The value of the first of `keys` that the object has, whatever its type.
const Json* first_present(const Json& obj, std::initializer_list<std::string_view> keys);

// The string value of a JSON value, or nullptr.
const std::string* json_string(const Json* v);

// A JSON integer that is not negative ("-0" is the integer 0).
std::optional<uint64_t> json_as_non_negative(const Json& v);

// Nearest 32-bit float; values beyond the float range become infinities.
float to_f32(double d);

// Any JSON number as the nearest 32-bit float.
std::optional<float> json_as_f32(const Json& v);

// Byte-exact substring tests.
inline bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }
bool contains_any(std::string_view s, std::initializer_list<std::string_view> words);

// LoRAs in the order found; a name seen before is not added again, so its
// first weight stays.
class LoraList {
public:
    void add(const std::string& name, float weight) {
        if (names_.insert(name).second) loras_.push_back(LoraInfo{name, weight});
    }
    std::vector<LoraInfo> take() { return std::move(loras_); }

private:
    std::vector<LoraInfo> loras_;
    std::unordered_set<std::string> names_;
};

}  // namespace tessary
