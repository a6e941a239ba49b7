#pragma once
// The MD5 digest (RFC 1321) that item identifiers are made of.
#include <string>
#include <string_view>

namespace tessary::platform {

// 32 lower-case hex digits of the MD5 digest of the bytes.
std::string md5_hex(std::string_view bytes);

}  // namespace tessary::platform
