/*
 * Determines a MIME type in two independent ways, from a file name's extension or from the first
 * bytes of the content. The name lookup always gives an answer, with a generic binary type as its
 * fallback, while the signature check may give none. A caller can therefore ask for the signature
 * first and fall back on the name, as serve_app_request does. The returned views refer to constant
 * text and stay valid for the whole run.
 */
#include "shell/content_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace tessary::shell {

namespace {

// Sorted by extension for the binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kByExtension{{
    {"aac", "audio/aac"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"log", "text/plain"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
}};

// The lookup is a binary search, so a misplaced row would make some extensions unfindable. Order
// is by byte: "jpeg" comes before "jpg" because "e" is less than "g".
static_assert(std::is_sorted(kByExtension.begin(), kByExtension.end()));

// Only the text is lowered, so the prefix must be passed in lower case. The conversion covers A to
// Z and does not depend on the locale.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view content_type_for_name(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    // Directories go first so that a dot in one is not mistaken for the extension's: "v1.2/readme"
    // has none. "/a.b/Photo.JPG" becomes "Photo.JPG", then "JPG", then "jpg", and yields
    // image/jpeg.
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A name ending in a dot counts as having no extension, whereas ".png" counts as having the
    // extension "png".
    if (dot == std::string_view::npos || dot + 1 == name.size()) return kOctetStream;
    const std::string_view ext = name.substr(dot + 1);
    // Keeps the copy below within its 16 bytes. The longest extension in the table, "webmanifest",
    // has 11, so no known type is lost.
    if (ext.size() > 16) return kOctetStream;
    char lower[16];
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(lower, ext.size());
    const auto it = std::lower_bound(kByExtension.begin(), kByExtension.end(), key,
                                     [](const auto& e, std::string_view k) { return e.first < k; });
    if (it == kByExtension.end() || it->first != key) return kOctetStream;
    return it->second;
}

std::optional<std::string_view> content_type_from_signature(std::string_view b) {
    using namespace std::string_view_literals;
    if (b.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (b.starts_with("\xff\xd8\xff"sv)) return "image/jpeg";
    if (b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv)) return "image/gif";
    // RIFF is a container shared with other formats such as WAV, so the tag at bytes 8 to 11
    // decides. The size test comes first because substr throws when its start lies past the end.
    if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv)
        return "image/webp";
    // The sv suffix keeps the zero bytes. As a plain C string this literal would have length zero
    // and match every input.
    if (b.starts_with("\0\0\1\0"sv)) return "image/x-icon";
    if (b.starts_with("wOF2"sv)) return "font/woff2";
    if (b.starts_with("wOFF"sv)) return "font/woff";
    // An HTML document: optional byte-order mark and white space, then a
    // document type or the root element.
    if (b.starts_with("\xef\xbb\xbf"sv)) b.remove_prefix(3);
    while (!b.empty() && (b[0] == ' ' || b[0] == '\t' || b[0] == '\n' || b[0] == '\r'))
        b.remove_prefix(1);
    // Text that opens with something else, such as an XML declaration or a comment, is left for
    // the name lookup to classify.
    if (starts_with_ascii_nocase(b, "<!doctype html") || starts_with_ascii_nocase(b, "<html"))
        return "text/html";
    return std::nullopt;
}

}  // namespace tessary::shell
