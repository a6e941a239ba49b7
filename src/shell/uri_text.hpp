#pragma once
// Percent-decoding of URL paths, shared by the app scheme and the media server.
#include <string>
#include <string_view>

namespace tessary::shell {

// Replaces every "%XY" (two hexadecimal digits) by its byte; a "%" not
// followed by two hexadecimal digits stays as it is. The result is raw bytes,
// not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// Every byte but the letters, digits and -_.!~*'() as "%XY", as the page's
// encodeURIComponent writes a path into a media URL.
std::string percent_encode_component(std::string_view text);

}  // namespace tessary::shell
