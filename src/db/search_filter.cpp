/*
 * Reads a search argument from JSON through one table that ties each key to its member, its value
 * reader and whether it may be absent. The table is handed to the shared record reader, which
 * fills a default-built filter.
 */
#include "db/search_filter.hpp"

#include <array>

#include "common/record_fields.hpp"
#include "model/records_json.hpp"

namespace tessary {

namespace {

// Reads a list of media types. The first element that fails to read fails the whole list, and an
// empty array gives an empty list rather than an error.
Result<std::vector<MediaType>> read_kinds(const Json& v) {
    if (!v.is_array()) return make_error(invalid_type_text(v, "a sequence"));
    std::vector<MediaType> kinds;
    kinds.reserve(v.size());
    for (const Json& el : v) {
        TESSARY_TRY(k, media_type_from_json(el));
        kinds.push_back(k);
    }
    return kinds;
}

using F = SearchFilter;
// Declaration order, which is the array form's order.
constexpr std::array kFields = {
    record_field<&F::query, read_json_nullable<read_json_text>>("query", Need::optional),
    record_field<&F::folder_path, read_json_nullable<read_json_text>>("folder_path", Need::optional),
    record_field<&F::media_type, read_json_nullable<media_type_from_json>>("media_type", Need::optional),
    record_field<&F::media_types, read_json_nullable<read_kinds>>("media_types", Need::optional),
    record_field<&F::extensions, read_json_nullable<read_json_texts>>("extensions", Need::optional),
    record_field<&F::only_favorites, read_json_bool>("only_favorites", Need::required),
    record_field<&F::only_with_metadata, read_json_bool>("only_with_metadata", Need::required),
    record_field<&F::only_without_metadata, read_json_bool>("only_without_metadata", Need::defaulted),
    record_field<&F::sort_by, read_json_text>("sort_by", Need::required),
    record_field<&F::limit, read_json_usize>("limit", Need::required),
    record_field<&F::offset, read_json_usize>("offset", Need::required),
};

}  // namespace

const char* search_filter_expecting() { return "struct SearchFilter"; }

// A new field needs its row in kFields at the same place as in the struct, or the array form would
// put values into the wrong members.
Result<SearchFilter> read_search_filter(const Json& value) {
    // Left out, only_without_metadata stays false and the optional members stay unset.
    SearchFilter f;  // what a missing optional or defaulted field leaves
    TESSARY_TRY_VOID(read_record(value, kFields, search_filter_expecting(), f));
    // Reached only when the whole record was read, so a partly filled filter never gets out.
    return f;
}

}  // namespace tessary
