#include "platform/clipboard.hpp"

#include <mutex>

namespace tessary::platform {

namespace {
std::mutex g_clipboard_mutex;
std::shared_ptr<Clipboard> g_clipboard;
}  // namespace

ClipboardFileOffer clipboard_offer_for_file(const std::string& path, const std::string& uri) {
    return ClipboardFileOffer{uri + "\r\n", "copy\n" + uri, path};
}

void install_clipboard(std::shared_ptr<Clipboard> clipboard) {
    std::lock_guard lock(g_clipboard_mutex);
    g_clipboard = std::move(clipboard);
}

std::shared_ptr<Clipboard> installed_clipboard() {
    std::lock_guard lock(g_clipboard_mutex);
    return g_clipboard;
}

}  // namespace tessary::platform
