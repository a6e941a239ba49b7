#pragma once
// Text rules shared by every subsystem: lossy UTF-8, Unicode lower-case and
// White_Space trimming.
#include <string>
#include <string_view>

namespace tessary {

bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 with one U+FFFD for each maximal invalid subpart.
std::string to_valid_utf8(std::string_view bytes);

// Full Unicode lower-case mapping in the root locale; ASCII takes a fast path.
// The input must be valid UTF-8.
std::string to_lower_full(std::string_view utf8);

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_white_space_start(std::string_view utf8);
std::string_view trim_white_space_end(std::string_view utf8);

// Lower-case of the ASCII letters only (SQLite's lower()).
std::string to_lower_ascii(std::string_view text);

}  // namespace tessary
