/*
 * Turns catalog records into JSON text and reads some of that text back into records. The writers
 * that take a JsonWriter add one value at its current place, so they nest inside each other; the
 * overloads that take a string set up a writer over it and hand on to them. The list readers
 * answer nullopt for the whole list as soon as one element does not fit, while the media type
 * reader returns an error saying what was wrong. Scan progress is written the same way and then
 * emitted as an event.
 */
#include "db/records_json.hpp"

#include <cstring>
#include <type_traits>

#include "common/json_errors.hpp"
#include "db/database_impl.hpp"
#include "platform/memory_advice.hpp"

namespace tessary {

namespace {

// The name must be a string literal: it is joined with its quotes and colon at compile time, so
// KEY(w, "seed") passes "seed": with its quotes. Nothing is escaped here, so a name must not need
// escaping.
#define KEY(w, name) (w).raw_key("\"" name "\":")

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

// Writes each element as an object with both members, a form read_lora_list_json takes back. An
// empty list becomes [].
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

// Absent metadata becomes null rather than an empty object. When it is present, each key is
// written whether or not its value is set, so the set of keys stays the same from item to item.
void write_generation_metadata_json(JsonWriter& w, const std::optional<GenerationMetadata>& meta) {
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
    KEY(w, "raw_workflow_json"); w.write_opt_string(m.raw_workflow_json);
    KEY(w, "raw_parameters_text"); w.write_opt_string(m.raw_parameters_text);
    KEY(w, "tags"); write_string_list_json(w, m.tags);
    w.end_object();
}

void write_media_item_json(JsonWriter& w, const MediaItem& it) {
    // The flat members go straight to the text, each key with the comma
    // before it; only the nested metadata goes through the writer.
    w.begin_object();
    // This is the writer's own text, so direct appends and calls on the writer land in one
    // sequence and their order here is the order in the JSON.
    std::string& out = w.out();
    auto text = [&out](std::string_view key, const std::string& v) {
        out.append(key);
        append_json_string(out, v);
    };
    // The argument's own type picks the signed or unsigned form at compile time: a time before
    // 1970 keeps its minus sign, and a file size can use the full 64 bits.
    auto number = [&out](std::string_view key, auto v) {
        out.append(key);
        if constexpr (std::is_signed_v<decltype(v)>) append_json_i64(out, v);
        else append_json_u64(out, v);
    };
    auto opt_u32 = [&out](std::string_view key, const std::optional<uint32_t>& v) {
        out.append(key);
        if (v) append_json_u64(out, *v);
        else out.append("null");
    };
    // The first member has no comma in its key. A member put before it must take over that role
    // and leave this one with a comma.
    text("\"id\":", it.id);
    text(",\"path\":", it.path);
    text(",\"file_name\":", it.file_name);
    text(",\"directory\":", it.directory);
    text(",\"extension\":", it.extension);
    out.append(",\"media_type\":\"");
    out.append(media_type_text(it.media_type));  // plain ASCII, nothing to escape
    out.push_back('"');
    number(",\"file_size\":", it.file_size);
    number(",\"created_at\":", it.created_at);
    number(",\"modified_at\":", it.modified_at);
    opt_u32(",\"width\":", it.width);
    opt_u32(",\"height\":", it.height);
    out.append(",\"duration_seconds\":");
    if (it.duration_seconds) append_json_f64(out, *it.duration_seconds);
    else out.append("null");
    out.append(it.has_metadata ? ",\"has_metadata\":true" : ",\"has_metadata\":false");
    out.append(it.is_favorite ? ",\"is_favorite\":true" : ",\"is_favorite\":false");
    number(",\"rating\":", uint64_t{it.rating});
    // The writer has seen no member of this object, so the comma is ours.
    out.push_back(',');
    KEY(w, "metadata"); write_generation_metadata_json(w, it.metadata);
    w.end_object();
}

void write_media_item_list_json(std::string& out, const std::vector<MediaItem>& items) {
    // The texts plus about 300 bytes of keys and numbers per item without
    // metadata; escapes and metadata may still grow the buffer.
    size_t bytes = 2;
    for (const auto& it : items)
        bytes += 300 + it.id.size() + it.path.size() + it.file_name.size() + it.directory.size() +
                 it.extension.size();
    // Counts from what the text already holds. For one item whose five texts add up to 100 bytes,
    // 2 + 300 + 100 = 402 more bytes are reserved.
    out.reserve(out.size() + bytes);
    // Covers the unused tail of the buffer, so it has to come after the reserve: a reallocation
    // would move the text to memory the advice was not given for.
    platform::advise_huge_pages(out.data() + out.size(), out.capacity() - out.size());
    JsonWriter w(out);
    w.begin_array();
    for (const auto& it : items) write_media_item_json(w, it);
    w.end_array();
}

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

// Matches exactly and by case, so "Image" gives nullopt. What that means is left to the caller:
// media_type_from_json makes it an error, the item query falls back to Other.
std::optional<MediaType> media_type_from_text(std::string_view t) {
    if (t == "image") return MediaType::Image;
    if (t == "video") return MediaType::Video;
    if (t == "audio") return MediaType::Audio;
    if (t == "text") return MediaType::Text;
    if (t == "other") return MediaType::Other;
    return std::nullopt;
}

// Accepts the bare name, "image", or an object with that name as its one key and null as its
// value, {"image":null}. The name is checked before the content, so {"foo":1} is reported as an
// unknown variant and {"image":1} as a wrong type.
Result<MediaType> media_type_from_json(const Json& value) {
    const std::string* name = nullptr;
    const Json* content = nullptr;
    if (value.is_string()) {
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        // Also turns away {}, which has no first entry for begin() to point at below.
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
    if (content && !content->is_null()) return make_error(invalid_type_text(*content, "unit"));
    return *kind;
}

// Accepts an array whose elements are objects with a name and a weight, or pairs:
// [{"name":"a","weight":1},["b",0.5]] gives two entries. Other members of an element object are
// ignored. [] gives an empty list, which is not the same as nullopt.
std::optional<std::vector<LoraInfo>> read_lora_list_json(std::string_view text) {
    // The parser takes a NUL byte between tokens as the end of its input, so whatever followed one
    // would go unread. The depth is checked before any document is built.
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
                // Two open containers mean the list and one of its elements, so keys nested deeper
                // are not counted. In [{"name":"a","name":"b"}] the first key sets bit 1 and the
                // second finds it set. The key arrives with its escapes decoded, so an escaped
                // spelling of name counts too.
                if (key_bits.size() == 2 && key_bits.back() >= 0 && parsed.is_string()) {
                    const auto& k = parsed.get_ref<const std::string&>();
                    const int bit = k == "name" ? 1 : k == "weight" ? 2 : 0;
                    if (bit & key_bits.back()) repeated = true;
                    key_bits.back() |= bit;
                }
                break;
            case Json::parse_event_t::value: break;
        }
        (void)depth;
        // Returning false would drop the value from the document; the callback just watches.
        return true;
    };
    // With the last argument false, a syntax error gives a discarded value instead of an
    // exception, which is tested next.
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
        // Integers are converted straight from their 64-bit type, since going through the double
        // would round twice. 2^60 + 2^36 + 1 rounds up to 2^60 + 2^37 directly, but as a double it
        // loses the 1, becomes a tie and falls to 2^60.
        if (json_is_float(*weight)) f = static_cast<float>(*wv);
        else if (json_is_unsigned(*weight)) f = static_cast<float>(weight->get<uint64_t>());
        else f = static_cast<float>(weight->get<int64_t>());
        out.push_back(LoraInfo{name->get<std::string>(), f});
    }
    return out;
}

// One element that is not a string refuses the whole list: ["a",1] gives nullopt, [] an empty
// list.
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

// The reserve is a starting size, and a long file name may grow the text past it. The outcome of
// the emit goes back to the caller unchanged.
Result<void> emit_scan_progress(AppHandle& app, ScanProgress progress) {
    std::string payload;
    payload.reserve(128);
    write_scan_progress_json(payload, progress);
    return app.emit("scan-progress", std::move(payload));
}

}  // namespace tessary
