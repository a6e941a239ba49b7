/*
 * Appends strings and numbers as compact JSON text to a caller's buffer. Strings pass through a
 * fast scan that skips eight plain bytes at a time, and a byte table then decides which of the
 * remaining bytes need an escape or a UTF-8 check. Floats get their shortest digits from to_chars,
 * which layout_float rearranges into plain or exponent notation. json_string_size repeats the
 * string scan without writing, so its rules must change together with those of append_json_string.
 */
#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/text.hpp"

namespace tessary {

namespace {

// 1 for bytes that need an escape, 2 for the lead of a non-ASCII sequence.
constexpr auto kByteClass = [] {
    struct Table { unsigned char v[256]; } t{};
    for (int c = 0; c < 0x20; ++c) t.v[c] = 1;
    t.v['"'] = 1;
    t.v['\\'] = 1;
    // These bytes need no escape, only a check that the sequence is well formed. 0x7F keeps class
    // 0 and is written as it is.
    for (int c = 0x80; c < 0x100; ++c) t.v[c] = 2;
    return t;
}();

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out.append("\\\""); return;
        case '\\': out.append("\\\\"); return;
        case '\b': out.append("\\b"); return;
        case '\t': out.append("\\t"); return;
        case '\n': out.append("\\n"); return;
        case '\f': out.append("\\f"); return;
        case '\r': out.append("\\r"); return;
        default: {
            static const char hex[] = "0123456789abcdef";
            char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(u, 6);
        }
    }
}

// Lays out the shortest scientific form "d.ddde±XX" by the record rules.
void layout_float(std::string& out, const char* first, const char* last, int min_plain, int max_plain) {
    const char* p = first;
    if (*p == '-') { out.push_back('-'); ++p; }
    char digits[32];
    int n = 0;
    // Collects the digits without the point: "1.2345e+02" gives 12345 with n = 5. A shortest
    // double has at most 17 digits, so 32 bytes are enough.
    while (p < last && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exp = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over.
    if (p < last) std::from_chars(p + 1 + (p[1] == '+'), last, exp);
    if (exp >= min_plain && exp <= max_plain) {
        if (exp >= 0) {
            // exp + 1 digits belong before the point. 1.5e+03 has only two and is filled up to
            // 1500.0, while 1.2345e+02 is split after three into 123.45.
            if (n <= exp + 1) {
                out.append(digits, n);
                out.append(static_cast<size_t>(exp + 1 - n), '0');
                out.append(".0");
            } else {
                out.append(digits, exp + 1);
                out.push_back('.');
                out.append(digits + exp + 1, n - exp - 1);
            }
        } else {
            out.append("0.");
            // 1.5e-03 gets two zeros after the point: 0.0015.
            out.append(static_cast<size_t>(-exp - 1), '0');
            out.append(digits, n);
        }
        return;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits + 1, n - 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    char eb[8];
    // Written anew because to_chars pads the exponent to two digits: 1.5e-07 has to end as 1.5e-7.
    auto r = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
    out.append(eb, r.ptr);
}

// True when none of the 8 bytes is a control character, a quote, a
// backslash or non-ASCII (the word tests of "Bit Twiddling Hacks").
inline bool plain_word(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    // Each test leaves a byte's high bit set on a match; the XORs below turn a quote or backslash
    // into a zero byte. A borrow can only start at a lower byte that matched itself, so a zero
    // result is exact.
    const uint64_t below_space = (x - ones * 0x20) & ~x & high;
    const uint64_t q = x ^ (ones * '"');
    const uint64_t b = x ^ (ones * '\\');
    return ((x & high) | below_space | ((q - ones) & ~q & high) | ((b - ones) & ~b & high)) == 0;
}

// `i` moved past whole 8-byte words of plain bytes (the byte there may still
// be plain: only whole words are skipped).
inline size_t skip_plain_words(const unsigned char* s, size_t i, size_t n) {
    while (i + 8 <= n) {
        uint64_t w;
        // memcpy allows a load from an unaligned address.
        std::memcpy(&w, s + i, 8);
        if (!plain_word(w)) break;
        i += 8;
    }
    return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    bool utf8_checked = false;
    out.push_back('"');
    // Start of the bytes not yet written. They are copied in one piece when an escape, a repair or
    // the end is reached.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        i = skip_plain_words(s, i, n);
        if (i >= n) break;
        const unsigned char cls = kByteClass.v[s[i]];
        if (cls == 0) continue;
        if (cls == 2) {
            if (utf8_checked) continue;
            // Checks the whole rest once, at the first non-ASCII byte. Everything before it is
            // ASCII, so the cut splits no sequence.
            if (is_valid_utf8(text.substr(i))) {
                utf8_checked = true;
                continue;
            }
            // Replace the invalid sequences and write the repaired text.
            out.append(text.data() + run, i - run);
            const std::string fixed = to_valid_utf8(text.substr(i));
            std::string rest;
            append_json_string(rest, fixed);
            // `rest` has both quotes. Copying from index 1 drops the opening one, which `out`
            // already has, and keeps the closing one.
            out.append(rest, 1, std::string::npos);
            return;
        }
        out.append(text.data() + run, i - run);
        append_escape(out, s[i]);
        run = i + 1;
    }
    out.append(text.data() + run, n - run);
    out.push_back('"');
}

size_t json_string_size(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t size = n + 2;
    bool non_ascii = false;
    for (size_t i = 0; i < n; ++i) {
        i = skip_plain_words(s, i, n);
        if (i >= n) break;
        const unsigned char c = s[i];
        const unsigned char cls = kByteClass.v[c];
        if (cls == 2) {
            non_ascii = true;
        } else if (cls == 1) {
            const bool short_escape = c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' ||
                                      c == '\f' || c == '\r';
            size += short_escape ? 1 : 5;
        }
    }
    // The writer replaces invalid sequences before it escapes.
    if (non_ascii && !is_valid_utf8(text)) return json_string_size(to_valid_utf8(text));
    return size;
}

void append_json_f32(std::string& out, float value) {
    if (!std::isfinite(value)) { out.append("null"); return; }
    char buf[64];
    // Formatted at float width, so 0.1f gives 0.1; widened to double it would give
    // 0.10000000149011612.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    layout_float(out, buf, r.ptr, -6, 12);
}

void append_json_f64(std::string& out, double value) {
    if (!std::isfinite(value)) { out.append("null"); return; }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    layout_float(out, buf, r.ptr, -5, 15);
}

void append_json_i64(std::string& out, int64_t value) {
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void append_json_u64(std::string& out, uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void JsonWriter::key(std::string_view name) {
    // Puts the comma before the key. The flag set below makes the next value skip its own comma,
    // so one value must follow each key.
    value_start();
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
}

}  // namespace tessary
