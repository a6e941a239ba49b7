#pragma once
// The file formats the program catalogs, one row per lower-case extension:
// the media kind a file of it is cataloged as and the reader that takes its
// metadata and pixel size. Extraction and the record builder both read it,
// so a format is never routed to a reader without being cataloged.
#include <filesystem>
#include <string_view>

#include "model/records.hpp"
#include "parser/extract.hpp"

namespace tessary {

using FormatReader = ParsedFileInfo (*)(const std::filesystem::path& path);

struct FileFormat {
    std::string_view extension;
    MediaType kind;
    FormatReader reader;  // nullptr: cataloged with neither metadata nor pixel size
};

// The row of a lower-case extension, or nullptr when files of it are not cataloged.
const FileFormat* find_file_format(std::string_view extension);

}  // namespace tessary
