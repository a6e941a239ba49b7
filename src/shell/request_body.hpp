#pragma once
// The body of a command the page sends to the app scheme, as the engine
// hands it over.
#include <cstddef>
#include <string>
#include <string_view>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tessary::shell {

inline constexpr std::string_view kUnreadableBodyText =
    "The command's arguments cannot be read: send them as JSON text, not as a Blob, File or form";

struct RequestBody {
    enum class Status { read, too_large, unreadable } status = Status::read;
    std::string bytes;  // empty for a request without a body
};

// Reads the whole body, at most `max_bytes`. The engine hands over bytes
// (text, buffers, typed arrays, forms of text) and files picked by the user;
// a body that holds a Blob it keeps in another process it cannot hand over
// at all (asking for it reads through a null pointer inside the engine), so
// that one ends as unreadable instead of ending the program.
RequestBody read_request_body(WebKitURISchemeRequest* request, std::size_t max_bytes);

}  // namespace tessary::shell
