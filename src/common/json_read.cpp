/*
 * Turns JSON text into a nlohmann value tree in one pass and offers strict comparison and number
 * conversions for such trees. parse_json refuses text holding a NUL byte, then a Reader moves a
 * cursor from the first byte to the last: value() picks a method by the next byte, and object()
 * and array() call it again for what they contain. A reading method that succeeds leaves the
 * cursor just past what it read; a false ends the whole reading, so no partial tree gets out. The
 * tree keeps unsigned, signed and float numbers apart, and the functions at the end depend on
 * that.
 */
#include "common/json_read.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "common/text.hpp"

namespace tessary {

// Scans once and stops at the first bracket beyond max_depth: for "[[1]]" with a limit of 1, the
// second bracket makes the depth 2 and gives false. This is no syntax check, since a closing
// bracket lowers the count whichever kind it is.
bool json_depth_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and the brackets after it still count as text.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

namespace {

// A single-pass reader that builds the value tree directly. It accepts and
// yields exactly what nlohmann's parser does (a leading byte-order mark is
// skipped, numbers take the same kinds, an overflowing float fails), with
// the NUL and depth guards built in.
class Reader {
public:
    Reader(const char* p, const char* end) : p_(p), end_(end) {}

    bool document(Json& out) {
        if (end_ - p_ >= 3 && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') p_ += 3;
        skip_space();
        if (!value(out)) return false;
        skip_space();
        // Text left after the value is a failure: "1 2" stops at the 2.
        return p_ == end_;
    }

private:
    const char* p_;
    const char* end_;
    int depth_ = 0;

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        while (p_ != end_ && is_space(*p_)) ++p_;
    }

    bool literal(std::string_view word) {
        // The length test comes first so that memcmp stays inside the input. Only the word itself
        // is compared; in "truex" the x stays unread and fails the caller's next check.
        if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // Expects white space to be skipped already. `out` may be set before the text is known to be
    // good, as with the three literals, because a failure discards the whole tree.
    bool value(Json& out) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out);
            case '[': return array(out);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't': out = true; return literal("true");
            case 'f': out = false; return literal("false");
            case 'n': out = nullptr; return literal("null");
            default: return number(out);
        }
    }

    // `item` means a key or value must follow, `end` that the container was closed and its level
    // left, `error` that reading must stop.
    enum class Next { item, end, error };

    // At the opening bracket: enters one more level; end for an empty container.
    Next open(char close) {
        // The outermost container is level 1, so level 127 is accepted and a bracket opening level
        // 128 fails. This also bounds the recursion through value().
        if (++depth_ > kMaxJsonDepth) return Next::error;
        ++p_;
        skip_space();
        return p_ != end_ && *p_ == close ? close_level() : Next::item;
    }
    // After an item: a comma leads to the next one, the bracket ends the level.
    Next after_item(char close) {
        skip_space();
        if (p_ == end_) return Next::error;
        // A closing bracket right after the comma is not accepted: the caller goes on to read a
        // key or value there and fails, so "[1,]" is refused.
        if (*p_ == ',') {
            ++p_;
            skip_space();
            return Next::item;
        }
        return *p_ == close ? close_level() : Next::error;
    }
    // The counterpart of the increment in open(). Error paths do not lower depth_, since nothing
    // is read after them.
    Next close_level() {
        ++p_;
        --depth_;
        return Next::end;
    }

    bool object(Json& out) {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        Next next = open('}');
        while (next == Next::item) {
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_space();
            // A repeated key keeps its last value: the slot is read again.
            auto at = members.lower_bound(key);
            // lower_bound gives either the key's own slot or the place to insert it, so one search
            // serves both cases. value() assigns its output anew, so a repeated key holding an
            // object replaces the earlier object and does not merge with it.
            if (at == members.end() || at->first != key) at = members.emplace_hint(at, std::move(key), nullptr);
            if (!value(at->second)) return false;
            next = after_item('}');
        }
        return next == Next::end;
    }

    bool array(Json& out) {
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        Next next = open(']');
        while (next == Next::item) {
            // The element is created first and read in place. The reference from back() stays good
            // because nothing is added to this array until the nested read returns.
            items.emplace_back();
            if (!value(items.back())) return false;
            next = after_item(']');
        }
        return next == Next::end;
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; -1 when they are not.
    int code_unit() {
        // The cursor moves only after all four digits are read; "00e9" gives 0xE9, or 233.
        if (end_ - p_ < 4) return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(p_[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        p_ += 4;
        return v;
    }

    bool escape(std::string& s) {
        // p_ is past the backslash.
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"': s += '"'; return true;
            case '\\': s += '\\'; return true;
            case '/': s += '/'; return true;
            case 'b': s += '\b'; return true;
            case 'f': s += '\f'; return true;
            case 'n': s += '\n'; return true;
            case 'r': s += '\r'; return true;
            case 't': s += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        const int hi = code_unit();
        if (hi < 0) return false;
        uint32_t cp = static_cast<uint32_t>(hi);
        if (hi >= 0xD800 && hi <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const int lo = code_unit();
            // This also catches the -1 of code_unit(), which is below 0xDC00.
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
        } else if (hi >= 0xDC00 && hi <= 0xDFFF) {
            // A low surrogate with no high one before it stands for no character.
            return false;
        }
        append_utf8(s, cp);
        return true;
    }

    static bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    // Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), 0 when ill-formed.
    size_t utf8_sequence(const unsigned char* p) const {
        const auto left = static_cast<size_t>(reinterpret_cast<const unsigned char*>(end_) - p);
        const unsigned char c = p[0];
        // Leads C0 and C1 are left out because they could only start overlong forms of ASCII; they
        // reach the final 0, as does a continuation byte in lead position.
        if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
            // E0 followed by less than A0 would be an overlong form, and ED followed by more than
            // 9F would encode a surrogate.
            if (c == 0xE0 && p[1] < 0xA0) return 0;
            if (c == 0xED && p[1] > 0x9F) return 0;
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return 0;
            // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies past
            // U+10FFFF.
            if (c == 0xF0 && p[1] < 0x90) return 0;
            if (c == 0xF4 && p[1] > 0x8F) return 0;
            return 4;
        }
        return 0;
    }

    // Called with the cursor on the opening quote. Appends the decoded text to `s` and leaves the
    // cursor past the closing quote; input that ends before that quote fails.
    bool string(std::string& s) {
        ++p_;  // opening quote
        for (;;) {
            // Copy the longest run of plain printable ASCII at once.
            const char* run = p_;
            while (p_ != end_) {
                // Unsigned, because where char is signed the bytes from 0x80 up would compare as
                // less than 0x20.
                const auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++p_;
            }
            s.append(run, p_);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!escape(s)) return false;
            } else if (c >= 0x80) {
                const size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_));
                if (n == 0) return false;
                s.append(p_, n);
                p_ += n;
            } else {
                return false;  // control character
            }
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON grammar first and converts exactly that range afterwards, because from_chars
    // alone would take forms JSON forbids, such as "1." or "01". 42 becomes unsigned, -42 signed,
    // 4.2 and 42e0 float.
    bool number(Json& out) {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_ || !digit(*p_)) return false;
        // No digit is taken after a leading 0: in "01" the 1 stays unread and fails the caller's
        // next check.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (integral) {
            // An integer outside the 64-bit ranges becomes a float.
            if (negative) {
                Json::number_integer_t v = 0;
                const auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    out = v;
                    return true;
                }
            } else {
                // 18446744073709551615 still fits. One more makes from_chars report a range error,
                // and control falls through to the double conversion below.
                Json::number_unsigned_t v = 0;
                const auto r = std::from_chars(start, p_, v);
                if (r.ec == std::errc() && r.ptr == p_) {
                    out = v;
                    return true;
                }
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            d = strtod_fallback(start, p_);
        } else if (r.ec != std::errc() || r.ptr != p_) {
            return false;
        }
        // The fallback reports an overflow as infinity, so this test is what refuses 1e400.
        if (!std::isfinite(d)) return false;
        out = d;
        return true;
    }

    // Out-of-range texts are rare: nlohmann reads them, so an underflow
    // gives what its strtod gives and an overflow fails as it does.
    static double strtod_fallback(const char* start, const char* stop) {
        // With exceptions off, a failed parse yields a discarded value, which is not a float and
        // so becomes infinity here.
        const Json v = Json::parse(start, stop, nullptr, /*allow_exceptions=*/false);
        return v.is_number_float() ? v.get<double>() : std::numeric_limits<double>::infinity();
    }
};

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    // The search covers the whole text before any reading, so a NUL fails the call wherever it
    // stands, even inside a string or after the value.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return std::nullopt;
    Json v;
    Reader reader(text.data(), text.data() + text.size());
    if (!reader.document(v)) return std::nullopt;
    return v;
}

bool json_identical(const Json& a, const Json& b) {
    // Needed before any comparison of values, because nlohmann's own == takes numbers of different
    // kinds as equal when their values match, such as 1 and 1.0.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::object: {
            const auto& x = a.get_ref<const Json::object_t&>();
            const auto& y = b.get_ref<const Json::object_t&>();
            if (x.size() != y.size()) return false;
            // Both maps keep their members in key order, so they can be walked side by side; the
            // equal sizes checked above keep `j` in range.
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
                if (i->first != j->first || !json_identical(i->second, j->second)) return false;
            return true;
        }
        case Json::value_t::array: {
            const auto& x = a.get_ref<const Json::array_t&>();
            const auto& y = b.get_ref<const Json::array_t&>();
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (!json_identical(x[i], y[i])) return false;
            return true;
        }
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            // With == a NaN would differ from itself; comparing the bytes makes it identical to a
            // NaN with the same bits.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: return a == b;
    }
}

std::optional<int64_t> json_as_i64(const Json& v) {
    // is_number_integer() is true for unsigned values too, so this test has to come first;
    // otherwise 9223372036854775808 would come out negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

std::optional<uint64_t> json_as_u64(const Json& v) {
    // The stored kind decides, not the sign. parse_json stores "5" as unsigned, but "-0" as a
    // signed zero, which gives nullopt.
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
std::optional<double> json_as_f64(const Json& v) {
    if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
    if (v.is_number_float()) return v.get<double>();
    return std::nullopt;
}

}  // namespace tessary
