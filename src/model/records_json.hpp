#pragma once
// The JSON form of the shared records: writers for what goes to the page and
// into the JSON columns, readers for what comes back (a media kind inside a
// search filter, the stored LoRA and tag lists).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"
#include "common/json_writer.hpp"
#include "common/result.hpp"
#include "model/records.hpp"

namespace tessary {

// One record as a value of an enclosing writer (arrays, event payloads).
void write_media_item_json(JsonWriter& w, const MediaItem& item);
void write_generation_metadata_json(JsonWriter& w, const std::optional<GenerationMetadata>& meta);
void write_lora_list_json(JsonWriter& w, const std::vector<LoraInfo>& loras);
void write_string_list_json(JsonWriter& w, const std::vector<std::string>& texts);

// The flat members of a MediaItem, its texts as views: how a list is
// written straight from rows without building the records.
struct MediaItemFields {
    std::string_view id, path, file_name, directory, extension;
    MediaType media_type = MediaType::Other;
    uint64_t file_size = 0;
    int64_t created_at = 0;
    int64_t modified_at = 0;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<double> duration_seconds;
    bool has_metadata = false;
    bool is_favorite = false;
    uint8_t rating = 0;
};

// The item's JSON object with "metadata" null: exactly what
// write_media_item_json writes for a record with these members and no
// metadata. The size is the number of bytes the append writes.
void append_media_item_without_metadata_json(std::string& out, const MediaItemFields& fields);
size_t media_item_without_metadata_json_size(const MediaItemFields& fields);

// Each appends compact JSON to `out`.
void write_media_item_list_json(std::string& out, const std::vector<MediaItem>& items);
void write_generation_metadata_json(std::string& out, const std::optional<GenerationMetadata>& meta);
void write_lora_list_json(std::string& out, const std::vector<LoraInfo>& loras);
void write_string_list_json(std::string& out, const std::vector<std::string>& texts);
void write_scan_progress_json(std::string& out, const ScanProgress& progress);
void write_scan_result_json(std::string& out, const ScanResult& result);

// A kind from its text form (exact) or from a one-key object whose value is
// null. The error is the JSON reader's detail text.
Result<MediaType> media_type_from_json(const Json& value);
// The kind named by an exact text form, if any.
std::optional<MediaType> media_type_from_text(std::string_view text);

// The stored `loras_json` text: a JSON array of {"name","weight"} objects or
// [name, weight] pairs. nullopt when the text does not read.
std::optional<std::vector<LoraInfo>> read_lora_list_json(std::string_view text);
// The stored `tags_json` text: a JSON array of strings.
std::optional<std::vector<std::string>> read_string_list_json(std::string_view text);

}  // namespace tessary
