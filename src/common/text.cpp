/*
 * Validates, repairs, converts, lower-cases and trims text held in byte strings. One decoding
 * step, utf8_sequence, judges the bytes at an offset; the valid-prefix scan repeats it, and both
 * the validity check and the repair build on that scan, so they agree on what counts as valid.
 * UTF-16 decoding writes its output through append_utf8, while non-ASCII lower-casing and
 * White_Space trimming rely on ICU. The functions share no state; the trimming ones return views
 * into the caller's buffer, which must outlive them.
 */
#include "common/text.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/bytestream.h>

namespace tessary {

namespace {

// Length of the valid sequence starting at s[i], or 0 when it is invalid.
// When invalid, *bad is the length of the maximal subpart to replace (>= 1).
size_t utf8_sequence(std::string_view s, size_t i, size_t* bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    size_t need;
    // These bounds apply to the first continuation byte only; later ones may be anything from 0x80
    // to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only code points
    // past U+10FFFF, so they fall through to the last branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // After 0xE0 a byte below 0xA0 would be an overlong form; after 0xED one above 0x9F would
        // encode a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // Likewise 0xF0 needs at least 0x90 to avoid an overlong form, and 0xF4 at most 0x8F to
        // stay within U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    // Here k counts the lead and the continuation bytes accepted. For E2 82 41 the loop stops at k
    // = 2, so two bytes are replaced and 41 is read afresh as "A".
    if (k == need + 1) return need + 1;
    *bad = k;
    return 0;
}

// Length of the longest valid UTF-8 prefix of `s`.
size_t valid_utf8_prefix(std::string_view s) {
    const char* d = s.data();
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Plain ASCII, eight bytes at a time.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            // Tests the top bit of all eight bytes at once, so the byte order of the machine does
            // not matter.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        size_t bad = 0;
        const size_t k = utf8_sequence(s, i, &bad);
        if (k == 0) break;
        i += k;
    }
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return valid_utf8_prefix(s) == s.size(); }

std::string to_valid_utf8(std::string_view s) {
    // Fast path: most texts are valid already.
    size_t i = valid_utf8_prefix(s);
    if (i == s.size()) return std::string(s);
    std::string out(s.substr(0, i));
    out.reserve(s.size() + 8);
    while (i < s.size()) {
        size_t bad = 0;
        const size_t n = utf8_sequence(s, i, &bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // At least 1 for an invalid sequence, so the loop always advances.
            i += bad;
        } else {
            out.append(s.data() + i, n);
            i += n;
        }
    }
    return out;
}

// Does not check cp, so callers must keep to the range. U+20AC takes the three-byte branch and
// gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size() / 2;
    const auto unit = [&](size_t k) -> uint32_t {
        return big_endian ? (uint32_t{b[2 * k]} << 8) | b[2 * k + 1] : (uint32_t{b[2 * k + 1]} << 8) | b[2 * k];
    };
    const auto put = [&](uint32_t cp) { append_utf8(out, cp); };
    for (size_t k = 0; k < n; ++k) {
        const uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
            const uint32_t v = unit(k + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = U+1F600.
                put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++k;
                continue;
            }
        }
        // A high surrogate without its partner is replaced alone; the unit after it is decoded on
        // its own in the next round.
        put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_lower_full(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii) return to_lower_ascii(utf8);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                              sink, nullptr, status);
    // A failure in ICU yields the text unchanged, dropping whatever the sink received.
    if (U_FAILURE(status)) return std::string(utf8);
    return out;
}

std::string_view trim_white_space_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        UChar32 c;
        int32_t j = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), j, static_cast<int32_t>(s.size()), c);
        // ICU sets c negative for an ill-formed sequence, which ends the trimming and stays in the
        // text.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        i = static_cast<size_t>(j);
    }
    return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
    int32_t end = static_cast<int32_t>(s.size());
    while (end > 0) {
        UChar32 c;
        int32_t j = end;
        // Moves j back to the start of the preceding character, so the cut never splits a
        // multi-byte one.
        U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, j, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = j;
    }
    return s.substr(0, static_cast<size_t>(end));
}

std::string_view trim_white_space(std::string_view s) {
    return trim_white_space_end(trim_white_space_start(s));
}

}  // namespace tessary
