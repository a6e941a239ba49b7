/*
 * Writes items, metadata and scan records as JSON, and reads back media kinds and the LoRA and
 * string lists. Nested values go through a JsonWriter, while the flat members of an item are
 * appended straight to the same buffer by a template that can also just count bytes.
 * write_media_item_json joins the two routes, flat members first and metadata last. The overloads
 * taking a std::string wrap a new writer around the caller's buffer. The list readers give up on
 * the whole text at the first element that does not fit, while media_type_from_json explains its
 * refusal in an error.
 */
#include "model/records_json.hpp"

#include <cstring>

#include "common/json_errors.hpp"

namespace tessary {

namespace {

// Joins quotes, name and colon into one literal at compile time. Nothing is escaped, so the name
// must be a string literal that needs no escaping.
#define KEY(w, name) (w).raw_key("\"" name "\":")

// The JSON parser takes a NUL byte between tokens as the end of input, so without this check a
// list followed by NUL and garbage would read as valid.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

void write_lora_list_json(JsonWriter& w, const std::vector<LoraInfo>& loras) {
    w.begin_array();
    for (const auto& l : loras) {
        w.begin_object();
        KEY(w, "name"); w.write_string(l.name);
        KEY(w, "weight"); w.write_f32(l.weight);
        w.end_object();
    }
    w.end_array();
}

void write_string_list_json(JsonWriter& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const auto& t : texts) w.write_string(t);
    w.end_array();
}

void write_generation_metadata_json(JsonWriter& w, const std::optional<GenerationMetadata>& meta) {
    // Absent metadata becomes null rather than an empty object or a missing key.
    if (!meta) { w.write_null(); return; }
    const GenerationMetadata& m = *meta;
    w.begin_object();
    KEY(w, "tool_type"); w.write_string(m.tool_type);
    KEY(w, "positive_prompt"); w.write_opt_string(m.positive_prompt);
    KEY(w, "negative_prompt"); w.write_opt_string(m.negative_prompt);
    KEY(w, "model_name"); w.write_opt_string(m.model_name);
    KEY(w, "loras"); write_lora_list_json(w, m.loras);
    KEY(w, "seed"); w.write_opt_i64(m.seed);
    KEY(w, "steps"); w.write_opt_u32(m.steps);
    KEY(w, "sampler"); w.write_opt_string(m.sampler);
    KEY(w, "cfg_scale"); w.write_opt_f32(m.cfg_scale);
    // Goes through the same string writer as the prompts, so the workflow stays a quoted text
    // inside the JSON and is not nested as an object.
    KEY(w, "raw_workflow_json"); w.write_opt_string(m.raw_workflow_json);
    KEY(w, "raw_parameters_text"); w.write_opt_string(m.raw_parameters_text);
    KEY(w, "tags"); write_string_list_json(w, m.tags);
    w.end_object();
}

namespace {

// The flat members of an item go straight to the text, each key with the
// comma before it. The same steps write them (StringSink) and measure them
// (SizeSink), so a measured size is the written size.
struct StringSink {
    std::string& out;
    void raw(std::string_view v) { out.append(v); }
    void string(std::string_view v) { append_json_string(out, v); }
    void u64(uint64_t v) { append_json_u64(out, v); }
    void i64(int64_t v) { append_json_i64(out, v); }
    void f64(double v) { append_json_f64(out, v); }
};

// Starts at 1 so that 0 counts as one digit. 1234 is divided to 123, 12 and 1, giving 4.
size_t decimal_digits(uint64_t v) {
    size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Must offer the same calls as StringSink and count exactly what each would append; a change to
// one sink needs the same change in the other.
struct SizeSink {
    size_t n = 0;
    void raw(std::string_view v) { n += v.size(); }
    void string(std::string_view v) { n += json_string_size(v); }
    void u64(uint64_t v) { n += decimal_digits(v); }
    // Subtracting from zero in unsigned arithmetic gives the magnitude even for the smallest
    // int64_t, whose signed negation would overflow: 19 digits plus the minus sign make 20. For
    // -45 the result is 3.
    void i64(int64_t v) { n += v < 0 ? 1 + decimal_digits(0 - static_cast<uint64_t>(v)) : decimal_digits(uint64_t(v)); }
    // The length of a double depends on its formatting, so it is really formatted into a temporary
    // text and measured.
    void f64(double v) {
        std::string t;
        append_json_f64(t, v);
        n += t.size();
    }
};

// Writes neither the opening brace nor the metadata member; the callers add those. Key texts are
// passed raw, with their quotes and colon already in place.
template <class Sink>
void write_item_fields(Sink& s, const MediaItemFields& f) {
    auto opt_u32 = [&s](std::string_view key, const std::optional<uint32_t>& v) {
        s.raw(key);
        if (v) s.u64(*v);
        else s.raw("null");
    };
    // The first member has no leading comma, so the caller must have written just the opening
    // brace before it.
    s.raw("\"id\":"); s.string(f.id);
    s.raw(",\"path\":"); s.string(f.path);
    s.raw(",\"file_name\":"); s.string(f.file_name);
    s.raw(",\"directory\":"); s.string(f.directory);
    s.raw(",\"extension\":"); s.string(f.extension);
    s.raw(",\"media_type\":\"");
    s.raw(media_type_text(f.media_type));  // plain ASCII, nothing to escape
    s.raw("\"");
    s.raw(",\"file_size\":"); s.u64(f.file_size);
    s.raw(",\"created_at\":"); s.i64(f.created_at);
    s.raw(",\"modified_at\":"); s.i64(f.modified_at);
    opt_u32(",\"width\":", f.width);
    opt_u32(",\"height\":", f.height);
    s.raw(",\"duration_seconds\":");
    if (f.duration_seconds) s.f64(*f.duration_seconds);
    else s.raw("null");
    s.raw(f.has_metadata ? ",\"has_metadata\":true" : ",\"has_metadata\":false");
    s.raw(f.is_favorite ? ",\"is_favorite\":true" : ",\"is_favorite\":false");
    // The uint8_t widens to uint64_t here and is written as a number, not as a character.
    s.raw(",\"rating\":"); s.u64(f.rating);
}

// Shared by the append and the size function, so the ending is counted as it is written.
constexpr std::string_view kNoMetadataEnd = ",\"metadata\":null}";

// The texts are views into the item, so the result must not outlive it. The initializers are
// positional and must follow the declaration order of MediaItemFields; swapping two of the texts
// would still compile.
MediaItemFields fields_of(const MediaItem& it) {
    return MediaItemFields{it.id,          it.path,         it.file_name,        it.directory,
                           it.extension,   it.media_type,   it.file_size,        it.created_at,
                           it.modified_at, it.width,        it.height,           it.duration_seconds,
                           it.has_metadata, it.is_favorite, it.rating};
}

}  // namespace

void write_media_item_json(JsonWriter& w, const MediaItem& it) {
    w.begin_object();
    // Appends to the writer's own buffer behind its back, so the bytes land right after the brace
    // that begin_object wrote.
    StringSink sink{w.out()};
    write_item_fields(sink, fields_of(it));
    // The writer has seen no member of this object, so the comma is ours.
    w.out().push_back(',');
    KEY(w, "metadata"); write_generation_metadata_json(w, it.metadata);
    w.end_object();
}

void append_media_item_without_metadata_json(std::string& out, const MediaItemFields& fields) {
    out.push_back('{');
    StringSink sink{out};
    write_item_fields(sink, fields);
    out.append(kNoMetadataEnd);
}

size_t media_item_without_metadata_json_size(const MediaItemFields& fields) {
    SizeSink sink;
    write_item_fields(sink, fields);
    // The 1 is the opening brace, which write_item_fields does not count.
    return 1 + sink.n + kNoMetadataEnd.size();
}

void write_media_item_list_json(std::string& out, const std::vector<MediaItem>& items) {
    // The texts plus about 300 bytes of keys and numbers per item without
    // metadata; escapes and metadata may still grow the buffer.
    size_t bytes = 2;
    for (const auto& it : items)
        bytes += 300 + it.id.size() + it.path.size() + it.file_name.size() + it.directory.size() +
                 it.extension.size();
    // reserve takes a total capacity, so the text already in the buffer is added. Two items with
    // 50 bytes of text each ask for 2 + 2 * 350 = 702 bytes more.
    out.reserve(out.size() + bytes);
    JsonWriter w(out);
    w.begin_array();
    for (const auto& it : items) write_media_item_json(w, it);
    w.end_array();
}

// The new writer knows nothing of what the buffer already holds, so a caller placing this value
// inside other JSON must write the surrounding commas and keys itself.
void write_generation_metadata_json(std::string& out, const std::optional<GenerationMetadata>& meta) {
    JsonWriter w(out);
    write_generation_metadata_json(w, meta);
}

void write_lora_list_json(std::string& out, const std::vector<LoraInfo>& loras) {
    JsonWriter w(out);
    write_lora_list_json(w, loras);
}

void write_string_list_json(std::string& out, const std::vector<std::string>& texts) {
    JsonWriter w(out);
    write_string_list_json(w, texts);
}

void write_scan_progress_json(std::string& out, const ScanProgress& p) {
    JsonWriter w(out);
    w.begin_object();
    KEY(w, "current"); w.write_u64(p.current);
    KEY(w, "total"); w.write_u64(p.total);
    KEY(w, "current_file"); w.write_string(p.current_file);
    w.end_object();
}

void write_scan_result_json(std::string& out, const ScanResult& r) {
    JsonWriter w(out);
    w.begin_object();
    KEY(w, "added"); w.write_u64(r.added);
    KEY(w, "updated"); w.write_u64(r.updated);
    KEY(w, "deleted"); w.write_u64(r.deleted);
    KEY(w, "total_scanned"); w.write_u64(r.total_scanned);
    KEY(w, "duration_discovery_ms"); w.write_f64(r.duration_discovery_ms);
    KEY(w, "duration_parse_ms"); w.write_f64(r.duration_parse_ms);
    KEY(w, "duration_db_ms"); w.write_f64(r.duration_db_ms);
    KEY(w, "total_duration_ms"); w.write_f64(r.total_duration_ms);
    w.end_object();
}

// Case matters: "Image" gives nullopt. The names must match media_type_text and the list of
// variants in media_type_from_json.
std::optional<MediaType> media_type_from_text(std::string_view t) {
    if (t == "image") return MediaType::Image;
    if (t == "video") return MediaType::Video;
    if (t == "audio") return MediaType::Audio;
    if (t == "text") return MediaType::Text;
    if (t == "other") return MediaType::Other;
    return std::nullopt;
}

// Accepts "image" as well as {"image":null}. An object with no key or with several is refused
// before a name is looked up.
Result<MediaType> media_type_from_json(const Json& value) {
    const std::string* name = nullptr;
    const Json* content = nullptr;
    if (value.is_string()) {
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        if (value.size() != 1)
            return make_error(invalid_value_text_described("map", "map with a single key"));
        name = &value.begin().key();
        content = &value.begin().value();
    } else {
        return make_error(invalid_type_text(value, "string or map"));
    }
    auto kind = media_type_from_text(*name);
    if (!kind)
        return make_error(unknown_variant_text(*name, {"image", "video", "audio", "text", "other"}));
    // Checked after the name, so {"foo":1} reports the unknown name and {"image":1} reports the
    // content.
    if (content && !content->is_null()) return make_error(invalid_type_text(*content, "unit"));
    return *kind;
}

std::optional<std::vector<LoraInfo>> read_lora_list_json(std::string_view text) {
    if (has_nul(text) || !json_depth_within(text, kMaxJsonDepth)) return std::nullopt;
    // The parse keeps the last of repeated keys; a repeated name or weight
    // of an element makes the list unreadable, so watch the keys go by.
    std::vector<int> key_bits;  // per open container: bit 1 name, bit 2 weight; -1 for arrays
    bool repeated = false;
    auto cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
        switch (ev) {
            case Json::parse_event_t::object_start: key_bits.push_back(0); break;
            case Json::parse_event_t::array_start: key_bits.push_back(-1); break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!key_bits.empty()) key_bits.pop_back();
                break;
            case Json::parse_event_t::key:
                // A size of 2 means the key sits directly in an element of the outer list; keys
                // nested deeper are not watched. In [{"name":"a","name":"b"}] the first key sets
                // bit 1, and the second finds it set and marks the list as repeated.
                if (key_bits.size() == 2 && key_bits.back() >= 0 && parsed.is_string()) {
                    const auto& k = parsed.get_ref<const std::string&>();
                    // Other keys get 0, which matches no bit, so they may repeat freely.
                    const int bit = k == "name" ? 1 : k == "weight" ? 2 : 0;
                    if (bit & key_bits.back()) repeated = true;
                    key_bits.back() |= bit;
                }
                break;
            case Json::parse_event_t::value: break;
        }
        (void)depth;
        // True keeps the parsed value; the callback only observes and filters nothing out.
        return true;
    };
    // The last argument turns exceptions off; malformed text yields a discarded value, tested
    // next.
    Json doc = Json::parse(text.begin(), text.end(), cb, false);
    if (doc.is_discarded() || repeated || !doc.is_array()) return std::nullopt;
    std::vector<LoraInfo> out;
    out.reserve(doc.size());
    for (const Json& el : doc) {
        const Json* name = nullptr;
        const Json* weight = nullptr;
        if (el.is_object()) {
            auto n = el.find("name");
            auto w = el.find("weight");
            // Both keys are required, while additional ones are ignored.
            if (n == el.end() || w == el.end()) return std::nullopt;
            name = &*n;
            weight = &*w;
        } else if (el.is_array() && el.size() == 2) {
            name = &el[0];
            weight = &el[1];
        } else {
            return std::nullopt;
        }
        if (!name->is_string() || !weight->is_number()) return std::nullopt;
        auto wv = json_as_f64(*weight);
        if (!wv) return std::nullopt;
        float f;
        // Integers convert straight to float, because going through double could round twice: 2^60
        // + 2^36 + 1 would lose the 1, become a tie and round down instead of up. Unsigned is
        // tested before signed, since large values do not fit int64_t.
        if (json_is_float(*weight)) f = static_cast<float>(*wv);
        else if (json_is_unsigned(*weight)) f = static_cast<float>(weight->get<uint64_t>());
        else f = static_cast<float>(weight->get<int64_t>());
        out.push_back(LoraInfo{name->get<std::string>(), f});
    }
    return out;
}

// An empty array gives an empty list, which callers can tell from nullopt for unreadable text. A
// single element that is not a string rejects the whole list.
std::optional<std::vector<std::string>> read_string_list_json(std::string_view text) {
    auto doc = parse_json(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(doc->size());
    for (const Json& el : *doc) {
        if (!el.is_string()) return std::nullopt;
        out.push_back(el.get<std::string>());
    }
    return out;
}

}  // namespace tessary
