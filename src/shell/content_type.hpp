#pragma once
// Content types of served files: one table for the app scheme and the media
// server.
#include <optional>
#include <string_view>

namespace tessary::shell {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// By the extension of a file name or path (letter case ignored);
// application/octet-stream when the extension is unknown or missing.
std::string_view content_type_for_name(std::string_view name);

// By the leading bytes, for the formats that carry a signature (PNG, JPEG,
// GIF, WebP, ICO, WOFF/WOFF2, an HTML document type); nothing otherwise.
std::optional<std::string_view> content_type_from_signature(std::string_view bytes);

}  // namespace tessary::shell
