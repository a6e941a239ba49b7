/*
 * Turns web UI parameters text into a GenerationMetadata. One pass sorts the lines into positive
 * and negative prompt until a line starting with "Steps:" ends it; that line is then cut into key
 * and value pairs, and the known keys fill fields. The number parsers used for those values return
 * nothing for malformed text rather than a partial number. Tags are taken from the joined and
 * trimmed positive prompt.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <re2/re2.h>

#include "common/text.hpp"
#include "parser/comfyui_values.hpp"
#include "parser/dialects.hpp"
#include "parser/sdwebui_numbers.hpp"

namespace tessary {

namespace {

// "(\w[\w\s]*):\s*([^,]+)" with \w and \s in their Unicode meaning (RE2's own
// classes are ASCII only).
#define TESSARY_W_CHARS                                                              \
    R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9}\x{1F130}-\x{1F149})" \
    R"(\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})"
#define TESSARY_S_CHARS R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"

// A key starts with a word character and may hold spaces; its value runs to the next comma. In
// "Steps: 20, CFG scale: 7" the pairs are "Steps" with "20" and "CFG scale" with "7". The comma
// and space between them cannot start a key, so the search steps over them.
const RE2& settings_pair_re() {
    static const RE2 re("([" TESSARY_W_CHARS "][" TESSARY_W_CHARS TESSARY_S_CHARS "]*):["
                        TESSARY_S_CHARS "]*([^,]+)");
    return re;
}

#undef TESSARY_W_CHARS
#undef TESSARY_S_CHARS

constexpr std::string_view kNegativeMarker = "Negative prompt:";
constexpr std::string_view kSettingsMarker = "Steps:";

// Keys match in any letter case and unknown ones are ignored. When a key repeats, the last pair
// wins, and a number that fails to parse empties its field.
void apply_setting(GenerationMetadata& meta, std::string_view key_raw, std::string_view value_raw) {
    const std::string key = to_lower_full(trim_white_space(key_raw));
    const std::string_view value = trim_white_space(value_raw);
    if (key == "seed") meta.seed = parse_decimal_i64(value);
    else if (key == "steps") meta.steps = parse_decimal_u32(value);
    else if (key == "cfg scale") meta.cfg_scale = parse_decimal_f32(value);
    else if (key == "sampler") meta.sampler = std::string(value);
    else if (key == "model") meta.model_name = std::string(value);
}

}  // namespace

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole text as a number by from_chars, which takes a leading "-" but no "+".
template <class T>
std::optional<T> whole_from_chars(std::string_view s) {
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Checking the end pointer refuses trailing characters, so "12abc" is no number; a value out
    // of range for T shows up in ec.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<int64_t> parse_decimal_i64(std::string_view s) {
    size_t first_digit = 0;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    else if (!s.empty() && s.front() == '-') first_digit = 1;
    // A digit must follow the one sign allowed. For "+-5" the plus is already removed and
    // from_chars would accept the rest, so the second sign is caught here.
    if (s.size() <= first_digit || !is_digit(s[first_digit])) return std::nullopt;
    return whole_from_chars<int64_t>(s);
}

std::optional<uint32_t> parse_decimal_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !is_digit(s.front())) return std::nullopt;
    return whole_from_chars<uint32_t>(s);
}

// The form is checked by hand first, then from_chars converts the text without its sign, which is
// put back at the end.
std::optional<float> parse_decimal_f32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    const std::string lower = to_lower_ascii(s);
    if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
    if (lower == "nan") return std::nanf("");

    // Digits with an optional fraction (at least one digit in all), then an
    // optional exponent. Hexadecimal and other forms are refused.
    size_t i = 0, digits = 0;
    // A nonzero value equals 0.d... times ten to this power: "123.4" gives 3 and "0.004" gives -2.
    // The sign of its sum with the exponent tells overflow from underflow, which from_chars
    // reports with the same error: "0.004e50" gives 48, so infinity.
    long long magnitude = 0;  // decimal exponent of the first significant digit, roughly
    bool significant = false;
    while (i < s.size() && is_digit(s[i])) {
        if (s[i] != '0') significant = true;
        if (significant) ++magnitude;
        ++i, ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            if (!significant) {
                if (s[i] != '0') significant = true;
                else --magnitude;
            }
            ++i, ++digits;
        }
    }
    if (digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        const size_t exp_start = i;
        while (i < s.size() && is_digit(s[i])) {
            // The cap keeps a long run of exponent digits from overflowing; the remaining digits
            // are still consumed.
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (i == exp_start) return std::nullopt;
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    float v = 0.0f;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range: overflow gives infinity, underflow zero.
        v = significant && magnitude + exponent > 0 ? INFINITY : 0.0f;
    } else if (ec != std::errc() || p != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// For the three lines "a cat", "Negative prompt: blur" and "Steps: 20, Seed: 7" the result holds
// "a cat", "blur", 20 steps and seed 7.
GenerationMetadata parse_sdwebui_parameters(std::string_view text) {
    GenerationMetadata meta;
    meta.tool_type = "sdwebui";
    meta.raw_parameters_text = std::string(text);

    std::vector<std::string_view> positive_lines, negative_lines;
    std::string_view settings_line;
    bool has_settings = false, in_negative = false;

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        pos = next;

        if (line.starts_with(kNegativeMarker)) {
            while (line.starts_with(kNegativeMarker)) line.remove_prefix(kNegativeMarker.size());
            const std::string_view rest = trim_white_space(line);
            if (!rest.empty()) negative_lines.push_back(rest);
            // Set even when the marker line is otherwise blank, so the lines after it still go to
            // the negative prompt.
            in_negative = true;
            continue;
        }
        if (line.starts_with(kSettingsMarker)) {
            settings_line = line;
            has_settings = true;
            break;
        }
        (in_negative ? negative_lines : positive_lines).push_back(line);
    }

    auto joined = [](const std::vector<std::string_view>& lines) {
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) out += '\n';
            out += lines[i];
        }
        return std::string(trim_white_space(out));
    };
    if (std::string positive = joined(positive_lines); !positive.empty()) {
        // Tags must be taken before the move below empties the string.
        meta.tags = extract_tags(positive);
        meta.positive_prompt = std::move(positive);
    }
    if (std::string negative = joined(negative_lines); !negative.empty())
        meta.negative_prompt = std::move(negative);

    if (has_settings) {
        re2::StringPiece input(settings_line.data(), settings_line.size());
        re2::StringPiece key, value;
        while (RE2::FindAndConsume(&input, settings_pair_re(), &key, &value))
            apply_setting(meta, std::string_view(key.data(), key.size()),
                          std::string_view(value.data(), value.size()));
    }
    return meta;
}

}  // namespace tessary
