/*
 * Converts single JSON values into the C++ types that record tables store, or returns an error
 * text naming what was found and what was expected. Kinds are not coerced: the string "3" is no
 * number.
 */
#include "common/record_fields.hpp"

namespace tessary {

Result<bool> read_json_bool(const Json& v) {
    if (!v.is_boolean()) return make_error(invalid_type_text(v, "a boolean"));
    return v.get<bool>();
}

Result<std::string> read_json_text(const Json& v) {
    if (!v.is_string()) return make_error(invalid_type_text(v, "a string"));
    return v.get<std::string>();
}

Result<double> read_json_f64(const Json& v) {
    // Integers are accepted here as well as floats.
    auto d = v.is_number() ? json_as_f64(v) : std::nullopt;
    if (!d) return make_error(invalid_type_text(v, "f64"));
    return *d;
}

Result<uint64_t> read_json_usize(const Json& v) {
    if (json_is_unsigned(v)) return v.get<uint64_t>();
    if (json_is_signed(v)) {
        const int64_t i = v.get<int64_t>();
        // A negative integer has the right type but a wrong value, hence the other text; a float
        // such as 3.0 gets the type error below.
        if (i < 0) return make_error(invalid_value_text(v, "usize"));
        return static_cast<uint64_t>(i);
    }
    return make_error(invalid_type_text(v, "usize"));
}

Result<std::vector<std::string>> read_json_texts(const Json& v) {
    if (!v.is_array()) return make_error(invalid_type_text(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& e : v) {
        // The first element that is not a string fails the whole list.
        TESSARY_TRY(s, read_json_text(e));
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace tessary
