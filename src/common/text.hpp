#pragma once
// Text rules shared by every subsystem: lossy UTF-8, Unicode lower-case and
// White_Space trimming.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 with one U+FFFD for each maximal invalid subpart.
std::string to_valid_utf8(std::string_view bytes);

// One code point (at most U+10FFFF, not a surrogate) appended as UTF-8.
void append_utf8(std::string& out, uint32_t cp);

// UTF-16 of the given byte order to UTF-8, unpaired surrogates as U+FFFD; an
// odd last byte is dropped.
std::string decode_utf16(std::string_view bytes, bool big_endian);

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
