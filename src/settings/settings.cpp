/*
 * Turns the settings record into JSON and back, and keeps it in one file in the data folder. A
 * single field table drives the reading, both written forms and the duplicate-key check, so these
 * agree on names and order. Loading reports no error: a file that is absent, unreadable or
 * malformed yields the defaults. Changes go through the store, which loads the file, applies a
 * callback and replaces the file under one lock, so that updates through the same store cannot
 * overwrite each other's changes.
 */
#include "settings/settings.hpp"

#include <array>
#include <cstring>
#include <system_error>

#include "common/json_writer.hpp"
#include "common/record_fields.hpp"
#include "platform/file_io.hpp"
#include "settings/data_folder.hpp"

namespace tessary {

namespace {

constexpr size_t kMaxSettingsFileBytes = size_t{1} << 20;

// The writer of one JSON form: each field's key, then its value.
class FieldWriter {
public:
    virtual ~FieldWriter() = default;
    virtual void key(std::string_view name) = 0;
    virtual void value(bool v) = 0;
    virtual void value(const std::string& v) = 0;
    virtual void value(const std::optional<std::string>& v) = 0;
    virtual void value(const std::optional<std::vector<std::string>>& v) = 0;
    virtual void value(const std::optional<bool>& v) = 0;
    virtual void value(const std::optional<double>& v) = 0;
};

// Binds a member and its JSON reader at compile time. The writer type is the abstract FieldWriter,
// which is what lets one table serve both the pretty and the compact form.
template <auto Member, auto Read>
constexpr auto field(std::string_view name, Need need) {
    return record_field<Member, Read, FieldWriter>(name, need);
}

constexpr auto opt_text = read_json_nullable<read_json_text>;
constexpr auto opt_texts = read_json_nullable<read_json_texts>;
constexpr auto opt_bool = read_json_nullable<read_json_bool>;
constexpr auto opt_f64 = read_json_nullable<read_json_f64>;

using S = AppSettings;
// Declaration order, which is the order of every written form and of the
// array form.
constexpr std::array kFields = {
    field<&S::is_sidebar_open, read_json_bool>("is_sidebar_open", Need::required),
    field<&S::layout_mode, read_json_text>("layout_mode", Need::required),
    field<&S::grid_size, read_json_text>("grid_size", Need::required),
    field<&S::sort_by, read_json_text>("sort_by", Need::required),
    field<&S::selected_folder, opt_text>("selected_folder", Need::optional),
    field<&S::selected_media_types, opt_texts>("selected_media_types", Need::optional),
    field<&S::selected_extensions, opt_texts>("selected_extensions", Need::optional),
    field<&S::only_favorites, opt_bool>("only_favorites", Need::optional),
    field<&S::only_with_metadata, opt_bool>("only_with_metadata", Need::optional),
    field<&S::only_without_metadata, opt_bool>("only_without_metadata", Need::optional),
    field<&S::quick_scan_on_startup, opt_bool>("quick_scan_on_startup", Need::optional),
    field<&S::window_width, opt_f64>("window_width", Need::optional),
    field<&S::window_height, opt_f64>("window_height", Need::optional),
    field<&S::window_x, opt_f64>("window_x", Need::optional),
    field<&S::window_y, opt_f64>("window_y", Need::optional),
    field<&S::is_maximized, opt_bool>("is_maximized", Need::optional),
    field<&S::disable_gpu, opt_bool>("disable_gpu", Need::optional),
};
// The same count sizes the `seen` array in the parser, which is indexed by table position, so the
// table and the constant must change together.
static_assert(kFields.size() == kAppSettingsFieldCount);

// The file form: one member a line, two spaces in, lists four spaces in.
class PrettyFields final : public FieldWriter {
public:
    explicit PrettyFields(std::string& out) : out_(out) {}

    void key(std::string_view name) override {
        // The separator goes before a key, not after a value, so the last member has no trailing
        // comma. The braces are the caller's: "{" before the first key and "\n}" after the last.
        out_.append(first_ ? "\n  " : ",\n  ");
        first_ = false;
        append_json_string(out_, name);
        out_.append(": ");
    }
    void value(bool v) override { out_.append(v ? "true" : "false"); }
    void value(const std::string& v) override { append_json_string(out_, v); }
    void value(const std::optional<std::string>& v) override { v ? value(*v) : null(); }
    void value(const std::optional<bool>& v) override { v ? value(*v) : null(); }
    void value(const std::optional<double>& v) override { v ? append_json_f64(out_, *v) : null(); }
    // An absent list is written as null and an empty one as "[]", so the two stay distinct in the
    // file. A filled list takes one line per entry, with its closing bracket back at the indent of
    // the key.
    void value(const std::optional<std::vector<std::string>>& v) override {
        if (!v) return null();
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
    void null() { out_.append("null"); }

    std::string& out_;
    bool first_ = true;
};

// Forwards each field to a JsonWriter it only borrows. The caller opens the object before the
// first field and closes it after the last.
class CompactFields final : public FieldWriter {
public:
    explicit CompactFields(JsonWriter& w) : w_(w) {}

    void key(std::string_view name) override { w_.key(name); }
    void value(bool v) override { w_.write_bool(v); }
    void value(const std::string& v) override { w_.write_string(v); }
    void value(const std::optional<std::string>& v) override { w_.write_opt_string(v); }
    void value(const std::optional<bool>& v) override { v ? w_.write_bool(*v) : w_.write_null(); }
    void value(const std::optional<double>& v) override { w_.write_opt_f64(v); }
    void value(const std::optional<std::vector<std::string>>& v) override {
        if (!v) return w_.write_null();
        w_.begin_array();
        for (const auto& e : *v) w_.write_string(e);
        w_.end_array();
    }

private:
    JsonWriter& w_;
};

AppSettings load_file(const std::filesystem::path& path) {
    std::error_code ec;
    // With `ec` given, a failing check returns false where it would otherwise throw, so a path
    // that cannot be examined also ends in the defaults.
    if (!std::filesystem::exists(path, ec)) return default_app_settings();
    auto text = platform::read_utf8_text_file(path.native(), kMaxSettingsFileBytes);
    if (!text) return default_app_settings();
    auto parsed = parse_app_settings_file(text.value());
    return parsed ? std::move(parsed.value()) : default_app_settings();
}

}  // namespace

// These values stand in for a whole missing or unusable file, not for single gaps. A file that
// parses but leaves out `window_width` keeps it absent; it does not become 1280. Members not set
// here keep the initial values of the struct.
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

// The result is the key's position in `kFields`, which the parser uses for both `seen` and the
// name in its error; an unknown key gives none.
std::optional<size_t> app_settings_field_from_key(std::string_view key) {
    return record_field_index(kFields, key);
}

Result<AppSettings> read_app_settings(const Json& value) {
    AppSettings s;  // every optional field absent
    TESSARY_TRY_VOID(read_record(value, kFields, kAppSettingsExpecting, s));
    return s;
}

// Checks the raw text first, then parses it while watching the keys, and only then reads the
// record. The order decides which error is reported: a text that is both malformed and has a
// repeated key is reported as malformed.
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
        // Depth 1 is the outer object, so an equal key inside a nested object does not count as a
        // repeat. Keys outside the table have no index and may repeat freely.
        if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
            const auto index = app_settings_field_from_key(parsed.get_ref<const std::string&>());
            if (index) {
                // The first repeat is the one reported: for the keys sort_by, grid_size, sort_by,
                // grid_size the error names sort_by.
                if (seen[*index] && !duplicate) duplicate = kFields[*index].name;
                seen[*index] = true;
            }
        }
        // Returning false would make the parser drop the element; the callback only observes.
        return true;
    };
    // With exceptions off, a syntax error comes back as a discarded value, which must be tested
    // before the value is read.
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (value.is_discarded()) return make_error("malformed JSON");
    if (duplicate) return make_error("duplicate field `" + *duplicate + "`");
    return read_app_settings(value);
}

std::string app_settings_to_pretty_json(const AppSettings& settings) {
    std::string out = "{";
    PrettyFields fields(out);
    write_record(kFields, settings, fields);
    out.append("\n}");
    return out;
}

std::string app_settings_to_json(const AppSettings& settings) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    CompactFields fields(w);
    write_record(kFields, settings, fields);
    w.end_object();
    return out;
}

// Loading also creates the data folder when it is missing, since the path comes from
// `file_in_data_folder`.
AppSettings load_app_settings(const std::filesystem::path& data_folder) {
    return load_file(file_in_data_folder(data_folder, kAppSettingsFileName));
}

// Fills only what `incoming` leaves absent. The test is on presence, so an incoming `is_maximized`
// of false wins over a stored true. Other optional fields are not carried over: when saved, an
// absent `selected_folder` clears the stored one.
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
    // The lock spans load, change and write. If it were released between them, a second update
    // could start from the old file and undo this one. `change` therefore runs with the lock held.
    std::lock_guard lock(mutex_);
    AppSettings s = load_file(path);
    change(s);
    return platform::write_file_atomically(path, app_settings_to_pretty_json(s));
}

Result<void> SettingsStore::save(const std::filesystem::path& data_folder, AppSettings incoming) {
    // Merging inside the callback takes the window values from the file as it is under the lock.
    // With no `window_width` in `incoming` and 1000 in the file, 1000 is written again; with no
    // file, the default of 1280 is written.
    return update(data_folder, [&](AppSettings& stored) {
        merge_stored_app_settings(incoming, stored);
        stored = std::move(incoming);
    });
}

}  // namespace tessary
