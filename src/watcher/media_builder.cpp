/*
 * Turns a path into a catalog record and offers cheaper checks that foresee whether one can be
 * built. build_media_item tests the extension first, then the attributes, and runs the metadata
 * extraction only for files that pass both. Paths are split as raw native bytes, and each part is
 * made valid UTF-8 only when it enters the record. No state is kept between calls.
 */
#include "watcher/media_builder.hpp"

#include <ctime>
#include <filesystem>

#include "common/text.hpp"
#include "parser/extract.hpp"
#include "parser/formats.hpp"
#include "platform/file_status.hpp"
#include "platform/md5.hpp"

namespace tessary {

namespace {

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Only regular files are read: a FIFO or a device would block or never end.
bool has_content(const platform::FileStat& st) { return st.regular && st.size > 0; }

}  // namespace

// The parts are views into `path`, so its text must outlive them. "/a//b.tar.gz" gives the name
// "b.tar.gz", the parent "/a" and the extension "gz"; "/x.png" has the parent "/".
PathParts split_path(std::string_view path) {
    PathParts parts;
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return parts;
    parts.file_name = name;
    if (slash == std::string_view::npos) {
        // A bare name gets an empty parent rather than an absent one, so build_media_item still
        // accepts it.
        parts.parent = std::string_view{};
    } else {
        // The parent loses its trailing separators, except a root keeps one.
        size_t end = slash;
        while (end > 0 && path[end - 1] == '/') --end;
        parts.parent = end == 0 ? path.substr(0, 1) : path.substr(0, end);
    }
    const size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".png" has none, while "a." has an empty one, which
    // media_type_from_extension turns into Other.
    if (dot != std::string_view::npos && dot != 0) parts.extension = name.substr(dot + 1);
    return parts;
}

MediaType media_type_from_extension(std::string_view path) {
    const auto ext = split_path(path).extension;
    if (!ext || ext->empty() || !is_valid_utf8(*ext)) return MediaType::Other;
    const FileFormat* format = find_file_format(to_lower_full(*ext));
    return format ? format->kind : MediaType::Other;
}

// Hashes the converted text, as build_media_item does, so both give one path the same id.
std::string media_item_id(std::string_view path) { return platform::md5_hex(to_valid_utf8(path)); }

FileLook look_at_file(const std::string& path) {
    const auto st = platform::stat_file(path);
    // The default look has no content, so can_give_record turns the file down.
    if (!st) return {};
    return {st->modified_seconds.value_or(0), has_content(*st)};
}

bool can_give_record(std::string_view path, const FileLook& look) {
    return look.has_content && media_type_from_extension(path) != MediaType::Other;
}

std::optional<MediaItem> build_media_item(const std::string& path) {
    const MediaType kind = media_type_from_extension(path);
    if (kind == MediaType::Other) return std::nullopt;

    const auto st = platform::stat_file(path);
    if (!st || !has_content(*st)) return std::nullopt;

    const PathParts parts = split_path(path);
    if (parts.file_name.empty() || !parts.parent) return std::nullopt;

    MediaItem item;
    item.file_size = st->size;
    // A file system that keeps no birth time counts as "before 1970".
    item.created_at = platform::creation_seconds(*st).value_or(now_seconds());
    // Needs created_at set already, as it is the fallback.
    item.modified_at = st->modified_seconds.value_or(item.created_at);

    ParsedFileInfo info = extract_file_metadata(std::filesystem::path(path));

    item.path = to_valid_utf8(path);
    item.id = platform::md5_hex(item.path);
    item.file_name = to_valid_utf8(parts.file_name);
    item.directory = to_valid_utf8(*parts.parent);
    item.extension = parts.extension ? to_valid_utf8(*parts.extension) : std::string();
    item.media_type = kind;
    if (info.dimensions) {
        item.width = info.dimensions->first;
        item.height = info.dimensions->second;
    }
    item.has_metadata = info.metadata.has_value();
    item.metadata = std::move(info.metadata);
    return item;
}

}  // namespace tessary
