#pragma once
// The clipboard as the file commands need it: one file put on it the way
// file managers paste it. The window shell provides the real form (it must
// run on the UI thread); a host without one has no clipboard.
#include <string>

#include "common/result.hpp"

namespace tessary::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Offers the file as text/uri-list, x-special/gnome-copied-files and
    // its path as text. Returns once the clipboard holds it.
    virtual Result<void> set_file(const std::string& path, const std::string& uri) = 0;
};

// What the clipboard offers for one file, target by target.
struct ClipboardFileOffer {
    std::string uri_list;            // text/uri-list: the URI and CRLF
    std::string gnome_copied_files;  // x-special/gnome-copied-files: "copy", LF, the URI
    std::string text;                // UTF8_STRING / text/plain: the path
};

ClipboardFileOffer clipboard_offer_for_file(const std::string& path, const std::string& uri);

inline constexpr const char* kNoClipboardText = "no clipboard is available";

}  // namespace tessary::platform
