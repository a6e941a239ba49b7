#pragma once
// Compact JSON writer used for every record the back end sends: keys in the
// order they are written, no white space, the escapes and float layout of
// the records' JSON form. nlohmann's writer widens floats, so it never
// writes records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Appends `text` as a JSON string. The text should be valid UTF-8; invalid
// sequences are replaced by U+FFFD so the output is always valid.
void append_json_string(std::string& out, std::string_view text);
// The number of bytes append_json_string writes for `text`.
size_t json_string_size(std::string_view text);

// Shortest decimal digits that read back as the same value at the given
// width; plain notation for -6 <= E <= 12 (32-bit) and -5 <= E <= 15
// (64-bit), otherwise 1.5e-7 / 1e+13; whole numbers get ".0"; non-finite
// values are null.
void append_json_f32(std::string& out, float value);
void append_json_f64(std::string& out, double value);
void append_json_i64(std::string& out, int64_t value);
void append_json_u64(std::string& out, uint64_t value);

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object() { value_start(); out_.push_back('{'); push(); }
    void end_object() { out_.push_back('}'); --depth_; }
    void begin_array() { value_start(); out_.push_back('['); push(); }
    void end_array() { out_.push_back(']'); --depth_; }

    // Writes the key of the next member of the current object.
    void key(std::string_view name);

    // A key already written as JSON text with its colon: "\"id\":".
    void raw_key(std::string_view quoted_key_colon) {
        value_start();
        out_.append(quoted_key_colon);
        after_key_ = true;
    }

    void write_string(std::string_view s) { value_start(); append_json_string(out_, s); }
    void write_f32(float v) { value_start(); append_json_f32(out_, v); }
    void write_f64(double v) { value_start(); append_json_f64(out_, v); }
    void write_i64(int64_t v) { value_start(); append_json_i64(out_, v); }
    void write_u64(uint64_t v) { value_start(); append_json_u64(out_, v); }
    void write_bool(bool v) { value_start(); out_.append(v ? "true" : "false"); }
    void write_null() { value_start(); out_.append("null"); }
    // A value that is already JSON text.
    void write_raw(std::string_view json) { value_start(); out_.append(json); }

    void write_opt_string(const std::optional<std::string>& s) { s ? write_string(*s) : write_null(); }
    void write_opt_f32(const std::optional<float>& v) { v ? write_f32(*v) : write_null(); }
    void write_opt_f64(const std::optional<double>& v) { v ? write_f64(*v) : write_null(); }
    void write_opt_i64(const std::optional<int64_t>& v) { v ? write_i64(*v) : write_null(); }
    void write_opt_u32(const std::optional<uint32_t>& v) { v ? write_u64(*v) : write_null(); }

    std::string& out() { return out_; }

private:
    // Records nest a few levels; deeper values would lose their commas.
    static constexpr int kMaxDepth = 128;

    void push() {
        ++depth_;
        if (depth_ < kMaxDepth) first_[depth_] = true;
    }
    // A comma before every element of an array but the first; object members
    // get theirs in key().
    void value_start() {
        if (after_key_) { after_key_ = false; return; }
        if (depth_ > 0 && depth_ < kMaxDepth) {
            if (!first_[depth_]) out_.push_back(',');
            first_[depth_] = false;
        }
    }

    std::string& out_;
    int depth_ = 0;
    bool after_key_ = false;
    bool first_[kMaxDepth] = {};
};

}  // namespace tessary
