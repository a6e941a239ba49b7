/*
 * Plain value types that own their data and carry no logic beyond member-wise equality on some of
 * them. A MediaItem may hold one GenerationMetadata, which in turn holds a list of LoraInfo; the
 * two scan structs stand alone. An empty optional means the value is absent, which differs from
 * zero or an empty text.
 */
#pragma once
// The records the catalog stores and the back end exchanges with the page.
// Field order is declaration order and the key order of their JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

enum class MediaType { Image, Video, Audio, Text, Other };

// "image", "video", "audio", "text", "other".
const char* media_type_text(MediaType t);

struct LoraInfo {
    std::string name;
    float weight = 0.0f;
    // Compares the weight exactly, without tolerance, and this carries up into the equality of
    // GenerationMetadata and MediaItem.
    bool operator==(const LoraInfo&) const = default;
};

struct GenerationMetadata {
    std::string tool_type;  // "comfyui", "sdwebui" or "novelai"
    std::optional<std::string> positive_prompt;
    std::optional<std::string> negative_prompt;
    std::optional<std::string> model_name;
    std::vector<LoraInfo> loras;
    std::optional<int64_t> seed;
    std::optional<uint32_t> steps;
    std::optional<std::string> sampler;
    std::optional<float> cfg_scale;
    std::optional<std::string> raw_workflow_json;
    std::optional<std::string> raw_parameters_text;
    std::vector<std::string> tags;
    bool operator==(const GenerationMetadata&) const = default;
};

// A new flat member must also be added to MediaItemFields, fields_of and write_item_fields, or it
// will be missing from the JSON.
struct MediaItem {
    std::string id;
    std::string path;
    std::string file_name;
    std::string directory;
    std::string extension;
    MediaType media_type = MediaType::Other;
    uint64_t file_size = 0;
    int64_t created_at = 0;
    int64_t modified_at = 0;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<double> duration_seconds;
    // Stored separately from metadata below: an item can have this set while metadata is empty,
    // and the JSON then shows true beside null.
    bool has_metadata = false;
    bool is_favorite = false;
    uint8_t rating = 0;
    std::optional<GenerationMetadata> metadata;
    bool operator==(const MediaItem&) const = default;
};

struct ScanProgress {
    uint64_t current = 0;
    uint64_t total = 0;
    std::string current_file;
};

struct ScanResult {
    uint64_t added = 0;
    uint64_t updated = 0;
    uint64_t deleted = 0;
    uint64_t total_scanned = 0;
    double duration_discovery_ms = 0;
    double duration_parse_ms = 0;
    double duration_db_ms = 0;
    double total_duration_ms = 0;
};

}  // namespace tessary
