/*
 * Builds the error texts for JSON input that does not fit what a reader expects.
 * describe_json_value renders the found value, and the type and value builders put that text
 * between a fixed head and the expected wording. The builders ending in _described take the
 * rendered text ready made, so they need no Json value. The functions return plain strings and
 * share no state.
 */
#include "common/json_errors.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tessary {

namespace {

// A text in double quotes with the escapes of a debug rendering: quote,
// backslash, \t \r \n \0, other control characters as \u{hex}.
void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass the c
        // < 0x20 test below and break UTF-8 text.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else if (c == 0xc2 && i + 1 < s.size() &&
                           static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
                    // C1 control characters U+0080..U+009F.
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(s[i + 1]));
                    out += buf;
                    ++i;
                } else {
                    // Other bytes, including those of longer UTF-8 sequences, are copied
                    // unchanged.
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Shortest round-trip digits in plain notation, ".0" on whole numbers.
std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation is longest for the tiniest doubles, at under 330 characters, so the
    // conversion cannot run out of room.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // 3.0 converts to "3" and becomes "3.0", which keeps it apart from an integer; 0.5 already has
    // its point.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// One name gives "expected `a`", two give "expected one of `a`, `b`".
std::string names_text(std::initializer_list<std::string_view> names) {
    if (names.size() == 0) return "there are no variants";
    std::string out = names.size() == 1 ? "expected " : "expected one of ";
    bool first = true;
    for (auto n : names) {
        if (!first) out += ", ";
        first = false;
        out += '`';
        out += n;
        out += '`';
    }
    return out;
}

}  // namespace

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        // Signed and unsigned are read apart so that a value above the int64_t range, such as
        // 18446744073709551615, prints correctly.
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: {
            std::string out = "string ";
            append_quoted(out, v.get_ref<const std::string&>());
            return out;
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    // Reached for a discarded value, the one listed case that breaks out of the switch.
    return "unit";
}

namespace {
// With the head "invalid type: ", found "null" and expected "a string", the result is "invalid
// type: null, expected a string".
std::string found_expected(const char* head, std::string_view found, std::string_view expected) {
    std::string out = head;
    out += found;
    out += ", expected ";
    out += expected;
    return out;
}
}  // namespace

std::string invalid_type_text_described(std::string_view found, std::string_view expected) {
    return found_expected("invalid type: ", found, expected);
}

std::string invalid_value_text_described(std::string_view found, std::string_view expected) {
    return found_expected("invalid value: ", found, expected);
}

std::string invalid_type_text(const Json& found, std::string_view expected) {
    return invalid_type_text_described(describe_json_value(found), expected);
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
    return invalid_value_text_described(describe_json_value(found), expected);
}

std::string missing_field_text(std::string_view name) {
    std::string out = "missing field `";
    out += name;
    out += '`';
    return out;
}

std::string invalid_length_text(size_t n, std::string_view expected) {
    std::string out = "invalid length " + std::to_string(n) + ", expected ";
    out += expected;
    return out;
}

std::string unknown_variant_text(std::string_view variant, std::initializer_list<std::string_view> names) {
    std::string out = "unknown variant `";
    out += variant;
    out += "`, ";
    out += names_text(names);
    return out;
}

std::string unknown_field_text(std::string_view field, std::initializer_list<std::string_view> names) {
    std::string out = "unknown field `";
    out += field;
    out += "`, ";
    // The empty list is caught here because names_text would speak of variants, not fields.
    out += names.size() == 0 ? std::string("there are no fields") : names_text(names);
    return out;
}

}  // namespace tessary
