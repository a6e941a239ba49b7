#include "db/search_filter.hpp"

#include "common/json_errors.hpp"
#include "model/records_json.hpp"

namespace tessary {

namespace {

constexpr size_t kFieldCount = 11;

// One field's value rules; each returns an error detail or success.
Result<void> read_opt_text(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) { out.reset(); return {}; }
    if (!v.is_string()) return make_error(invalid_type_text(v, "a string"));
    out = v.get<std::string>();
    return {};
}

Result<void> read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return make_error(invalid_type_text(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

Result<void> read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return make_error(invalid_type_text(v, "a string"));
    out = v.get<std::string>();
    return {};
}

Result<void> read_usize(const Json& v, uint64_t& out) {
    if (json_is_unsigned(v)) { out = v.get<uint64_t>(); return {}; }
    if (json_is_signed(v)) {
        const int64_t i = v.get<int64_t>();
        if (i < 0) return make_error(invalid_value_text(v, "usize"));
        out = static_cast<uint64_t>(i);
        return {};
    }
    return make_error(invalid_type_text(v, "usize"));
}

Result<void> read_opt_kind(const Json& v, std::optional<MediaType>& out) {
    if (v.is_null()) { out.reset(); return {}; }
    auto k = media_type_from_json(v);
    if (!k) return std::move(k).take_error();
    out = *k;
    return {};
}

Result<void> read_opt_kinds(const Json& v, std::optional<std::vector<MediaType>>& out) {
    if (v.is_null()) { out.reset(); return {}; }
    if (!v.is_array()) return make_error(invalid_type_text(v, "a sequence"));
    std::vector<MediaType> kinds;
    kinds.reserve(v.size());
    for (const Json& el : v) {
        auto k = media_type_from_json(el);
        if (!k) return std::move(k).take_error();
        kinds.push_back(*k);
    }
    out = std::move(kinds);
    return {};
}

Result<void> read_opt_texts(const Json& v, std::optional<std::vector<std::string>>& out) {
    if (v.is_null()) { out.reset(); return {}; }
    if (!v.is_array()) return make_error(invalid_type_text(v, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(v.size());
    for (const Json& el : v) {
        if (!el.is_string()) return make_error(invalid_type_text(el, "a string"));
        texts.push_back(el.get<std::string>());
    }
    out = std::move(texts);
    return {};
}

constexpr const char* kFieldNames[kFieldCount] = {
    "query", "folder_path", "media_type", "media_types", "extensions", "only_favorites",
    "only_with_metadata", "only_without_metadata", "sort_by", "limit", "offset",
};

Result<void> read_field(size_t index, const Json& v, SearchFilter& f) {
    switch (index) {
        case 0: return read_opt_text(v, f.query);
        case 1: return read_opt_text(v, f.folder_path);
        case 2: return read_opt_kind(v, f.media_type);
        case 3: return read_opt_kinds(v, f.media_types);
        case 4: return read_opt_texts(v, f.extensions);
        case 5: return read_bool(v, f.only_favorites);
        case 6: return read_bool(v, f.only_with_metadata);
        case 7: return read_bool(v, f.only_without_metadata);
        case 8: return read_text(v, f.sort_by);
        case 9: return read_usize(v, f.limit);
        default: return read_usize(v, f.offset);
    }
}

Result<SearchFilter> read_object(const Json& obj) {
    SearchFilter f;
    bool seen[kFieldCount] = {};
    // Members in key order, as the reader meets them; unknown keys ignored.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        for (size_t i = 0; i < kFieldCount; ++i) {
            if (it.key() != kFieldNames[i]) continue;
            if (auto r = read_field(i, it.value(), f); !r) return std::move(r).take_error();
            seen[i] = true;
            break;
        }
    }
    for (size_t i : {5, 6, 8, 9, 10})
        if (!seen[i]) return make_error(missing_field_text(kFieldNames[i]));
    return f;
}

Result<SearchFilter> read_array(const Json& arr) {
    SearchFilter f;
    const size_t n = arr.size();
    for (size_t i = 0; i < kFieldCount; ++i) {
        if (i >= n) {
            if (i == 7) continue;  // only_without_metadata defaults to false
            return make_error(invalid_length_text(i, "struct SearchFilter with 11 elements"));
        }
        if (auto r = read_field(i, arr[i], f); !r) return std::move(r).take_error();
    }
    if (n > kFieldCount) return make_error(invalid_length_text(n, "fewer elements in array"));
    return f;
}

}  // namespace

const char* search_filter_expecting() { return "struct SearchFilter"; }

Result<SearchFilter> read_search_filter(const Json& value) {
    if (value.is_object()) return read_object(value);
    if (value.is_array()) return read_array(value);
    return make_error(invalid_type_text(value, search_filter_expecting()));
}

}  // namespace tessary
