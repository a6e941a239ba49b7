#pragma once
// The argument of get_items and how its JSON form is read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_read.hpp"
#include "common/result.hpp"
#include "model/records.hpp"

namespace tessary {

struct SearchFilter {
    std::optional<std::string> query;
    std::optional<std::string> folder_path;
    std::optional<MediaType> media_type;
    std::optional<std::vector<MediaType>> media_types;
    std::optional<std::vector<std::string>> extensions;
    bool only_favorites = false;
    bool only_with_metadata = false;
    bool only_without_metadata = false;
    std::string sort_by;
    uint64_t limit = 0;
    uint64_t offset = 0;
};

// "struct SearchFilter": what an invalid-type detail says was expected.
const char* search_filter_expecting();

// Reads a JSON object (by key) or an array of every field (declaration order).
// The error is the detail text only ("missing field `sort_by`", ...); the
// command layer adds the "invalid args ..." frame.
Result<SearchFilter> read_search_filter(const Json& value);

}  // namespace tessary
