#pragma once
// Turns a file path into a catalog record, or into nothing. Path texts are
// native bytes; every text in the record is valid UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.hpp"

namespace tessary {

// The media kind of a path by its file name's extension alone.
MediaType media_type_from_extension(std::string_view path);

// The record of the file at `path`, or none for an unsupported kind, an
// unreadable or empty file, or a path without a file name or parent.
std::optional<MediaItem> build_media_item(const std::string& path);

// The item identifier of a path text as the walk or the watcher produced it.
std::string media_item_id(std::string_view path);

// A walked file as the quick rescan weighs it (links followed): its
// last-write time in whole seconds since 1970, 0 when the attributes cannot
// be read or the time lies before 1970; and whether it is a regular file
// with content, the only kind build_media_item reads.
struct FileLook {
    int64_t modified_seconds = 0;
    bool has_content = false;
};
FileLook look_at_file(const std::string& path);

// Whether build_media_item can give the file a record at all: a cataloged
// kind with content.
bool can_give_record(std::string_view path, const FileLook& look);

// The parts of a native path that a record takes, each as the raw bytes.
struct PathParts {
    std::string_view file_name;           // empty when the path has none
    std::optional<std::string_view> parent;  // absent for a root
    std::optional<std::string_view> extension;  // absent when the name has none
};
PathParts split_path(std::string_view path);

}  // namespace tessary
