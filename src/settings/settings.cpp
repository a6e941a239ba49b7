#include "settings/settings.hpp"

#include <cstring>
#include <system_error>

#include "common/json_errors.hpp"
#include "common/json_writer.hpp"
#include "platform/file_io.hpp"
#include "settings/data_folder.hpp"

namespace tessary {

const std::array<std::string_view, kAppSettingsFieldCount> kAppSettingsKeys = {
    "is_sidebar_open",      "layout_mode",        "grid_size",           "sort_by",
    "selected_folder",      "selected_media_types", "selected_extensions", "only_favorites",
    "only_with_metadata",   "only_without_metadata", "quick_scan_on_startup", "window_width",
    "window_height",        "window_x",           "window_y",            "is_maximized",
    "disable_gpu",
};

namespace {

constexpr size_t kMaxSettingsFileBytes = size_t{1} << 20;
constexpr size_t kRequiredFieldCount = 4;

Result<bool> read_bool(const Json& v) {
    if (!v.is_boolean()) return make_error(invalid_type_text(v, "a boolean"));
    return v.get<bool>();
}

Result<std::string> read_text(const Json& v) {
    if (!v.is_string()) return make_error(invalid_type_text(v, "a string"));
    return v.get<std::string>();
}

Result<std::vector<std::string>> read_list(const Json& v) {
    if (!v.is_array()) return make_error(invalid_type_text(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const Json& e : v) {
        auto s = read_text(e);
        if (!s) return std::move(s).take_error();
        out.push_back(std::move(s.value()));
    }
    return out;
}

Result<double> read_f64(const Json& v) {
    auto d = v.is_number() ? json_as_f64(v) : std::nullopt;
    if (!d) return make_error(invalid_type_text(v, "f64"));
    return *d;
}

// Optional fields take null as absent; the value's own reader otherwise.
template <class T, class Read>
Result<void> assign_optional(std::optional<T>& field, const Json& v, Read read) {
    if (v.is_null()) {
        field.reset();
        return {};
    }
    auto r = read(v);
    if (!r) return std::move(r).take_error();
    field = std::move(r.value());
    return {};
}

template <class T, class Read>
Result<void> assign_required(T& field, const Json& v, Read read) {
    auto r = read(v);
    if (!r) return std::move(r).take_error();
    field = std::move(r.value());
    return {};
}

Result<void> assign_field(AppSettings& s, size_t index, const Json& v) {
    switch (index) {
        case 0: return assign_required(s.is_sidebar_open, v, read_bool);
        case 1: return assign_required(s.layout_mode, v, read_text);
        case 2: return assign_required(s.grid_size, v, read_text);
        case 3: return assign_required(s.sort_by, v, read_text);
        case 4: return assign_optional(s.selected_folder, v, read_text);
        case 5: return assign_optional(s.selected_media_types, v, read_list);
        case 6: return assign_optional(s.selected_extensions, v, read_list);
        case 7: return assign_optional(s.only_favorites, v, read_bool);
        case 8: return assign_optional(s.only_with_metadata, v, read_bool);
        case 9: return assign_optional(s.only_without_metadata, v, read_bool);
        case 10: return assign_optional(s.quick_scan_on_startup, v, read_bool);
        case 11: return assign_optional(s.window_width, v, read_f64);
        case 12: return assign_optional(s.window_height, v, read_f64);
        case 13: return assign_optional(s.window_x, v, read_f64);
        case 14: return assign_optional(s.window_y, v, read_f64);
        case 15: return assign_optional(s.is_maximized, v, read_bool);
        default: return assign_optional(s.disable_gpu, v, read_bool);
    }
}

// Hands each field, in declaration order, to the writer of one form.
template <class Writer>
void write_fields(const AppSettings& s, Writer& w) {
    w.boolean(s.is_sidebar_open);
    w.text(s.layout_mode);
    w.text(s.grid_size);
    w.text(s.sort_by);
    w.opt_text(s.selected_folder);
    w.opt_list(s.selected_media_types);
    w.opt_list(s.selected_extensions);
    w.opt_boolean(s.only_favorites);
    w.opt_boolean(s.only_with_metadata);
    w.opt_boolean(s.only_without_metadata);
    w.opt_boolean(s.quick_scan_on_startup);
    w.opt_f64(s.window_width);
    w.opt_f64(s.window_height);
    w.opt_f64(s.window_x);
    w.opt_f64(s.window_y);
    w.opt_boolean(s.is_maximized);
    w.opt_boolean(s.disable_gpu);
}

// The file form: one member a line, two spaces in, lists four spaces in.
class PrettyFields {
public:
    explicit PrettyFields(std::string& out) : out_(out) {}

    void boolean(bool v) { begin(); out_.append(v ? "true" : "false"); }
    void text(const std::string& v) { begin(); append_json_string(out_, v); }
    void opt_text(const std::optional<std::string>& v) { v ? text(*v) : null(); }
    void opt_boolean(const std::optional<bool>& v) { v ? boolean(*v) : null(); }
    void opt_f64(const std::optional<double>& v) {
        if (!v) return null();
        begin();
        append_json_f64(out_, *v);
    }
    void opt_list(const std::optional<std::vector<std::string>>& v) {
        if (!v) return null();
        begin();
        if (v->empty()) {
            out_.append("[]");
            return;
        }
        out_.append("[\n");
        for (size_t i = 0; i < v->size(); ++i) {
            if (i > 0) out_.append(",\n");
            out_.append("    ");
            append_json_string(out_, (*v)[i]);
        }
        out_.append("\n  ]");
    }

private:
    void null() { begin(); out_.append("null"); }
    void begin() {
        out_.append(index_ == 0 ? "\n  " : ",\n  ");
        append_json_string(out_, kAppSettingsKeys[index_++]);
        out_.append(": ");
    }

    std::string& out_;
    size_t index_ = 0;
};

class CompactFields {
public:
    explicit CompactFields(JsonWriter& w) : w_(w) {}

    void boolean(bool v) { next(); w_.write_bool(v); }
    void text(const std::string& v) { next(); w_.write_string(v); }
    void opt_text(const std::optional<std::string>& v) { next(); w_.write_opt_string(v); }
    void opt_boolean(const std::optional<bool>& v) {
        next();
        v ? w_.write_bool(*v) : w_.write_null();
    }
    void opt_f64(const std::optional<double>& v) { next(); w_.write_opt_f64(v); }
    void opt_list(const std::optional<std::vector<std::string>>& v) {
        next();
        if (!v) return w_.write_null();
        w_.begin_array();
        for (const auto& e : *v) w_.write_string(e);
        w_.end_array();
    }

private:
    void next() { w_.key(kAppSettingsKeys[index_++]); }

    JsonWriter& w_;
    size_t index_ = 0;
};

AppSettings load_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return default_app_settings();
    auto text = platform::read_utf8_text_file(path.native(), kMaxSettingsFileBytes);
    if (!text) return default_app_settings();
    auto parsed = parse_app_settings_file(text.value());
    return parsed ? std::move(parsed.value()) : default_app_settings();
}

}  // namespace

AppSettings default_app_settings() {
    AppSettings s;
    s.only_favorites = false;
    s.only_with_metadata = false;
    s.only_without_metadata = false;
    s.quick_scan_on_startup = true;
    s.window_width = 1280.0;
    s.window_height = 800.0;
    s.is_maximized = false;
    s.disable_gpu = false;
    return s;
}

std::optional<size_t> app_settings_field_from_key(std::string_view key) {
    for (size_t i = 0; i < kAppSettingsKeys.size(); ++i) {
        if (kAppSettingsKeys[i] == key) return i;
    }
    return std::nullopt;
}

Result<AppSettings> read_app_settings(const Json& value) {
    AppSettings s;  // every optional field absent
    if (value.is_array()) {
        for (size_t i = 0; i < kAppSettingsFieldCount; ++i) {
            if (i == value.size()) {
                return make_error(invalid_length_text(i, "struct AppSettings with 17 elements"));
            }
            auto r = assign_field(s, i, value[i]);
            if (!r) return std::move(r).take_error();
        }
        if (value.size() > kAppSettingsFieldCount) {
            return make_error(invalid_length_text(value.size(), "fewer elements in array"));
        }
        return s;
    }
    if (!value.is_object()) return make_error(invalid_type_text(value, kAppSettingsExpecting));

    bool seen[kAppSettingsFieldCount] = {};
    for (const auto& [key, v] : value.items()) {
        const auto index = app_settings_field_from_key(key);
        if (!index) continue;
        auto r = assign_field(s, *index, v);
        if (!r) return std::move(r).take_error();
        seen[*index] = true;
    }
    for (size_t i = 0; i < kRequiredFieldCount; ++i) {
        if (!seen[i]) return make_error(missing_field_text(kAppSettingsKeys[i]));
    }
    return s;
}

Result<AppSettings> parse_app_settings_file(std::string_view text) {
    // nlohmann skips a UTF-8 byte-order mark and stops at a NUL; neither is
    // acceptable here.
    if (text.starts_with("\xEF\xBB\xBF")) return make_error("expected value at line 1 column 1");
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return make_error("NUL byte in settings");
    if (!json_depth_within(text, kMaxJsonDepth)) return make_error("recursion limit exceeded");

    // nlohmann keeps the last of two equal keys; a table key given twice
    // must fail, so the top-level keys are watched as they are parsed.
    std::optional<std::string> duplicate;
    bool seen[kAppSettingsFieldCount] = {};
    auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
            const auto index = app_settings_field_from_key(parsed.get_ref<const std::string&>());
            if (index) {
                if (seen[*index] && !duplicate) duplicate = kAppSettingsKeys[*index];
                seen[*index] = true;
            }
        }
        return true;
    };
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (value.is_discarded()) return make_error("malformed JSON");
    if (duplicate) return make_error("duplicate field `" + *duplicate + "`");
    return read_app_settings(value);
}

std::string app_settings_to_pretty_json(const AppSettings& settings) {
    std::string out = "{";
    PrettyFields fields(out);
    write_fields(settings, fields);
    out.append("\n}");
    return out;
}

std::string app_settings_to_json(const AppSettings& settings) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    CompactFields fields(w);
    write_fields(settings, fields);
    w.end_object();
    return out;
}

AppSettings load_app_settings(const std::filesystem::path& data_folder) {
    return load_file(file_in_data_folder(data_folder, kAppSettingsFileName));
}

void merge_stored_app_settings(AppSettings& incoming, const AppSettings& stored) {
    auto keep = [](auto& field, const auto& stored_field) {
        if (!field) field = stored_field;
    };
    keep(incoming.window_x, stored.window_x);
    keep(incoming.window_y, stored.window_y);
    keep(incoming.window_width, stored.window_width);
    keep(incoming.window_height, stored.window_height);
    keep(incoming.is_maximized, stored.is_maximized);
    keep(incoming.disable_gpu, stored.disable_gpu);
}

Result<void> SettingsStore::update(const std::filesystem::path& data_folder,
                                   const std::function<void(AppSettings&)>& change) {
    const auto path = file_in_data_folder(data_folder, kAppSettingsFileName);
    std::lock_guard lock(mutex_);
    AppSettings s = load_file(path);
    change(s);
    return platform::write_file_atomically(path, app_settings_to_pretty_json(s));
}

Result<void> SettingsStore::save(const std::filesystem::path& data_folder, AppSettings incoming) {
    return update(data_folder, [&](AppSettings& stored) {
        merge_stored_app_settings(incoming, stored);
        stored = std::move(incoming);
    });
}

}  // namespace tessary
