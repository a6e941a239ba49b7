/*
 * Builds the clipboard forms of one file from its path and URI.
 */
#include "platform/clipboard.hpp"

namespace tessary::platform {

ClipboardFileOffer clipboard_offer_for_file(const std::string& path, const std::string& uri) {
    return ClipboardFileOffer{uri + "\r\n", "copy\n" + uri, path};
}

}  // namespace tessary::platform
