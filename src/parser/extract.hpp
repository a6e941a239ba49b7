#pragma once
// Metadata extraction entry: finds the embedded generation data of a file and
// its pixel size. Never fails; every read is bounded.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "model/records.hpp"

namespace tessary {

struct ParsedFileInfo {
    std::optional<GenerationMetadata> metadata;
    std::optional<std::pair<uint32_t, uint32_t>> dimensions;  // width, height
};

ParsedFileInfo extract_file_metadata(const std::filesystem::path& path);

}  // namespace tessary
